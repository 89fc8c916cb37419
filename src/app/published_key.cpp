/*
 * Downloads a URL into a temporary file and reads a public key from it, recording whether the URL
 * answered and, when no key came, why.
 */
#include "app/published_key.h"

#include "net/http_download.h"

SPublishedKey DownloadPublishedKey(const std::string& url, const ProgressCallback& progress)
{
    SPublishedKey published;
    const CTempFile download = HttpDownloadFile(url, {}, &published.m_reason, progress);
    if (!download)
        return published;
    published.m_bReached = true;
    // A separate string, so the reader's reason reaches m_reason only with the URL in front of it.
    std::string reason;
    published.m_pKey = ReadPublicKeyFile(download.GetPath(), &reason);
    if (!published.m_pKey)
        published.m_reason = url + ": " + reason;
    return published;
}
