#include "net/curl_handle.h"

#include <algorithm>

namespace {

// Takes the handle out of the multi handle again on every way out, before either goes.
class CMultiMember {
public:
    CMultiMember(CURLM* multi, CURL* curl)
        : m_pMulti(multi), m_pCurl(curl), m_bAdded(curl_multi_add_handle(multi, curl) == CURLM_OK)
    {
    }
    ~CMultiMember()
    {
        if (m_bAdded)
            curl_multi_remove_handle(m_pMulti, m_pCurl);
    }
    CMultiMember(const CMultiMember&) = delete;
    CMultiMember& operator=(const CMultiMember&) = delete;

    bool IsAdded() const { return m_bAdded; }

private:
    CURLM* m_pMulti;
    CURL* m_pCurl;
    bool m_bAdded;
};

// A count as libcurl gives it, negative while unknown, which progress sees as 0.
std::uint64_t Known(curl_off_t count)
{
    return static_cast<std::uint64_t>(std::max<curl_off_t>(count, 0));
}

bool ShouldGoOn(CURL* curl, const ProgressCallback& progress)
{
    if (!progress)
        return true;
    // A transfer goes one way: the other way's counts stay 0 (or -1 while unknown).
    curl_off_t received = 0;
    curl_off_t expected = 0;
    curl_off_t sent = 0;
    curl_off_t toSend = 0;
    (void)curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &received);
    (void)curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
    (void)curl_easy_getinfo(curl, CURLINFO_SIZE_UPLOAD_T, &sent);
    (void)curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_UPLOAD_T, &toSend);
    return progress(Known(received) + Known(sent), Known(expected) + Known(toSend));
}

// "HOST port PORT" of url, the port given or the scheme's; empty when url does not parse.
std::string ServerText(const char* url)
{
    CCurlUrl parsed(curl_url());
    if (!parsed || !url || curl_url_set(parsed.get(), CURLUPART_URL, url, 0) != CURLUE_OK)
        return {};
    char* host = nullptr;
    char* port = nullptr;
    if (curl_url_get(parsed.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK)
        return {};
    const CCurlText hostText(host);
    if (curl_url_get(parsed.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK)
        return hostText.get();
    const CCurlText portText(port);
    return std::string(hostText.get()) + " port " + portText.get();
}

} // namespace

CCurlEasy NewTransferHandle(const char* protocols)
{
    CCurlEasy handle(curl_easy_init());
    if (!handle)
        return {};
    CURL* curl = handle.get();
    // The program has more than one thread, so libcurl must not time name look-ups with alarm
    // signals.
    bool set = curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectSeconds) == CURLE_OK &&
               // Less than one byte a second over kStallSeconds counts as standing still.
               curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds) == CURLE_OK;
    if (!set)
        return {};
    return handle;
}

CCurlUrl NewServerUrl(const UrlParts& parts)
{
    CCurlUrl url(curl_url());
    if (!url)
        return {};
    const std::string scheme = parts.m_scheme.substr(0, parts.m_scheme.find(':'));
    if (curl_url_set(url.get(), CURLUPART_SCHEME, scheme.c_str(), 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_HOST, parts.m_host.c_str(), 0) != CURLUE_OK)
        return {};
    if (parts.m_nPort != 0 && curl_url_set(url.get(), CURLUPART_PORT,
                                           std::to_string(parts.m_nPort).c_str(), 0) != CURLUE_OK)
        return {};
    return url;
}

bool AppendToList(CCurlList& list, const std::string& line)
{
    curl_slist* longer = curl_slist_append(list.get(), line.c_str());
    if (longer == nullptr)
        return false;
    (void)list.release();
    list.reset(longer);
    return true;
}

bool HasControlCharacter(std::string_view text)
{
    return std::any_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7f;
    });
}

CURLcode PerformTransfer(CURL* curl, const ProgressCallback& progress)
{
    const CCurlMulti multi(curl_multi_init());
    if (!multi)
        return CURLE_OUT_OF_MEMORY;
    return PerformTransfer(multi.get(), curl, progress);
}

CURLcode PerformTransfer(CURLM* multi, CURL* curl, const ProgressCallback& progress)
{
    // Driven through a multi handle, whose wait can be bounded, so that a stop is noticed while
    // the server says nothing.
    const CMultiMember member(multi, curl);
    if (!member.IsAdded())
        return CURLE_FAILED_INIT;
    for (int running = 1;;) {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            return CURLE_FAILED_INIT;
        if (running == 0)
            break;
        if (!ShouldGoOn(curl, progress))
            return CURLE_ABORTED_BY_CALLBACK;
        if (curl_multi_poll(multi, nullptr, 0, kProgressPollMs, nullptr) != CURLM_OK)
            return CURLE_FAILED_INIT;
    }
    int queued = 0;
    const CURLMsg* message = curl_multi_info_read(multi, &queued);
    return message && message->msg == CURLMSG_DONE ? message->data.result : CURLE_FAILED_INIT;
}

std::string TransferFailureText(CURL* curl, CURLcode result)
{
    std::string text = curl_easy_strerror(result);
    char* url = nullptr;
    (void)curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &url);
    const std::string server = ServerText(url);
    if (!server.empty())
        text += " (" + server + ")";
    return text;
}
