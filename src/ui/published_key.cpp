#include "ui/published_key.h"

#include "net/http_download.h"
#include "ui/progress_dlg.h"

#include <QString>

namespace {

// On the fetch's worker thread; progress is asked while the transfer runs whether to go on.
SPublishedKey DownloadPublishedKey(const std::string& url, const ProgressCallback& progress)
{
    SPublishedKey published;
    const CTempFile download = HttpDownloadFile(url, {}, &published.m_reason, progress);
    if (!download)
        return published;
    published.m_bReached = true;
    std::string reason;
    published.m_pKey = ReadPublicKeyFile(download.GetPath(), &reason);
    if (!published.m_pKey)
        published.m_reason = url + ": " + reason;
    return published;
}

} // namespace

std::optional<SPublishedKey> FetchPublishedKey(QWidget* parent, const std::string& url)
{
    SPublishedKey published;
    CProgressDlg progress(parent, QStringLiteral("Fetching the public key from\n") +
                                      QString::fromStdString(url));
    const bool finished = progress.Run(
        [&](const ProgressCallback& report) { published = DownloadPublishedKey(url, report); });
    if (!finished)
        return std::nullopt;
    return published;
}
