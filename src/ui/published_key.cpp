#include "ui/published_key.h"

#include "net/http_download.h"

SPublishedKey FetchPublishedKey(const std::string& url)
{
    SPublishedKey published;
    const CTempFile download = HttpDownloadFile(url, {}, &published.m_reason);
    if (!download)
        return published;
    published.m_bReached = true;
    std::string reason;
    published.m_pKey = ReadPublicKeyFile(download.GetPath(), &reason);
    if (!published.m_pKey)
        published.m_reason = url + ": " + reason;
    return published;
}
