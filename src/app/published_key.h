#pragma once

#include "crypto/progress.h"
#include "crypto/public_key.h"

#include <memory>
#include <string>

// What a destination's URL gave when its public key file was fetched.
struct SPublishedKey {
    // The URL answered with something.
    bool m_bReached = false;
    // The public key in the answer; null when it held none.
    std::unique_ptr<CPublicKey> m_pKey;
    // Why no key came; empty when one did.
    std::string m_reason;
};

// Downloads url and reads the public key file in the answer; progress is asked while the
// transfer runs whether to go on. The download is deleted before this returns, so no message
// shown afterwards ever waits with it still on disk.
SPublishedKey DownloadPublishedKey(const std::string& url, const ProgressCallback& progress = {});
