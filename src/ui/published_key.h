#pragma once

#include "app/published_key.h"

#include <optional>
#include <string>

class QWidget;

// DownloadPublishedKey off the window's thread: the windows
// keep painting and handling events meanwhile. When the fetch lasts, a progress window over parent
// (CProgressDlg) says what is fetched from where and offers Cancel, which stops the transfer at
// once. Nothing when the user stopped it. The download is deleted before this returns, so no
// message shown afterwards ever waits with it still on disk.
std::optional<SPublishedKey> FetchPublishedKey(QWidget* parent, const std::string& url);
