/*
 * Runs DownloadPublishedKey inside a CProgressDlg and turns a cancelled run into no result.
 */
#include "ui/published_key.h"

#include "ui/progress_dlg.h"

#include <QString>

std::optional<SPublishedKey> FetchPublishedKey(QWidget* parent, const std::string& url)
{
    SPublishedKey published;
    CProgressDlg progress(parent, QStringLiteral("Fetching the public key from\n") +
                                      QString::fromStdString(url));
    const bool finished = progress.Run(
        [&](const ProgressCallback& report) { published = DownloadPublishedKey(url, report); });
    // Run answers false when cancel was asked; a download that throws still returns published as
    // default-constructed.
    if (!finished)
        return std::nullopt;
    return published;
}
