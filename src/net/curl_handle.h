#pragma once

#include "crypto/progress.h"
#include "net/url.h"

#include <curl/curl.h>
#include <memory>
#include <string>

struct SCurlEasyFree {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SCurlListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct SCurlUrlFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct SCurlMultiFree {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SCurlTextFree {
    void operator()(char* text) const { curl_free(text); }
};

using CCurlEasy = std::unique_ptr<CURL, SCurlEasyFree>;
using CCurlList = std::unique_ptr<curl_slist, SCurlListFree>;
using CCurlUrl = std::unique_ptr<CURLU, SCurlUrlFree>;
using CCurlText = std::unique_ptr<char, SCurlTextFree>;
using CCurlMulti = std::unique_ptr<CURLM, SCurlMultiFree>;

// Giving up on a server: no connection within kConnectSeconds, or a transfer (or, for FTP, a
// command's answer) that stays still for kStallSeconds.
inline constexpr long kConnectSeconds = 30;
inline constexpr long kStallSeconds = 60;

// A transfer handle limited to protocols (libcurl's list form, "http,https") with the settings
// every transfer of the program shares. Empty when libcurl cannot make one.
[[nodiscard]] CCurlEasy NewTransferHandle(const char* protocols);

// The URL "scheme://host[:port]/" of the server that parts names, with no path yet. Empty when
// libcurl does not take the host as a host name (an '@', a blank, ...): such a host could never
// be reached, and read as a whole URL it might name another server. Port 0 stands for the
// scheme's default port.
[[nodiscard]] CCurlUrl NewServerUrl(const UrlParts& parts);

// Appends a copy of line to list; false when there is no memory for it (list is kept then).
[[nodiscard]] bool AppendToList(CCurlList& list, const std::string& line);

// True when text holds a byte below 0x20 or 0x7f. A line end in a path or account name would end
// the request line or FTP command early and start another one of the user's making.
[[nodiscard]] bool HasControlCharacter(std::string_view text);

// Runs the transfer set up on curl to its end and returns its result. progress, when given, is
// asked at least every kProgressPollMs, with the bytes moved and expected so far (received or
// sent; 0 when not known yet), whether to go on: false stops the transfer at once, even while the
// server stays silent, with CURLE_ABORTED_BY_CALLBACK.
inline constexpr long kProgressPollMs = 100;
[[nodiscard]] CURLcode PerformTransfer(CURL* curl, const ProgressCallback& progress = {});
// The same through multi, which keeps the connection open after the transfer for the next one on
// the same server: the commands of one FTP session go over one connection and one login.
[[nodiscard]] CURLcode PerformTransfer(CURLM* multi, CURL* curl, const ProgressCallback& progress);

// Why a transfer failed, in libcurl's words, with the server it last talked to:
// "Couldn't connect to server (127.0.0.1 port 8080)".
[[nodiscard]] std::string TransferFailureText(CURL* curl, CURLcode result);
