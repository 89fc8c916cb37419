#pragma once

#include "crypto/public_key.h"

#include <memory>
#include <optional>
#include <string>

class QWidget;

// What a destination's URL gave when its public key file was fetched.
struct SPublishedKey {
    // The URL answered with something.
    bool m_bReached = false;
    // The public key in the answer; null when it held none.
    std::unique_ptr<CPublicKey> m_pKey;
    // Why no key came; empty when one did.
    std::string m_reason;
};

// Downloads url and reads the public key file in the answer, off the window's thread: the windows
// keep painting and handling events meanwhile. When the fetch lasts, a progress window over parent
// (CProgressDlg) says what is fetched from where and offers Cancel, which stops the transfer at
// once. Nothing when the user stopped it. The download is deleted before this returns, so no
// message shown afterwards ever waits with it still on disk.
std::optional<SPublishedKey> FetchPublishedKey(QWidget* parent, const std::string& url);
