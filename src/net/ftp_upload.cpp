#include "net/ftp_upload.h"

#include "net/curl_handle.h"
#include "net/url.h"
#include "util/unique_fd.h"

#include <array>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace {

// How the server answered one command.
enum class EReply { Done, Refused, Broken };

// The server's root as a URL, "ftp://host:port/"; every command is sent against it.
std::string RootUrlOf(const UrlParts& parts)
{
    CCurlUrl url = NewServerUrl(parts);
    char* text = nullptr;
    if (!url || curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK)
        return {};
    const CCurlText owned(text);
    return owned.get();
}

// One login on one connection: the multi handle keeps the connection between the session's
// transfers, each of which progress may stop at once.
struct SFtpSession {
    CCurlMulti m_multi;
    CCurlEasy m_handle;
    const ProgressCallback& m_progress;

    CURLcode Perform() const { return PerformTransfer(m_multi.get(), m_handle.get(), m_progress); }
};

CCurlEasy NewSessionHandle(const std::string& user, const std::string& password)
{
    CCurlEasy handle = NewTransferHandle("ftp");
    if (!handle)
        return {};
    CURL* curl = handle.get();
    // The store names its file by its absolute path itself, so libcurl must not walk directories.
    bool set = curl_easy_setopt(curl, CURLOPT_USERNAME, user.c_str()) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str()) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, kStallSeconds) == CURLE_OK &&
               curl_easy_setopt(curl, CURLOPT_FTP_FILEMETHOD,
                                static_cast<long>(CURLFTPMETHOD_NOCWD)) == CURLE_OK;
    if (!set)
        return {};
    return handle;
}

// Sends one command on the session's connection (logging in first if it is not open yet). The
// '*' in front tells libcurl that a refusal is an answer, not a failure: without it libcurl would
// drop the connection and log in again for the next command.
EReply SendCommand(const SFtpSession& session, const std::string& rootUrl,
                   const std::string& command)
{
    CURL* curl = session.m_handle.get();
    CCurlList quote;
    if (!AppendToList(quote, "*" + command))
        return EReply::Broken;
    if (curl_easy_setopt(curl, CURLOPT_URL, rootUrl.c_str()) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L) != CURLE_OK ||
        curl_easy_setopt(curl, CURLOPT_QUOTE, quote.get()) != CURLE_OK)
        return EReply::Broken;
    const CURLcode result = session.Perform();
    long code = 0;
    (void)curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
    (void)curl_easy_setopt(curl, CURLOPT_QUOTE, nullptr);
    if (result != CURLE_OK)
        return EReply::Broken;
    return code >= 200 && code < 300 ? EReply::Done : EReply::Refused;
}

// Makes directory (an absolute path) the current one, creating it when it cannot be entered.
bool EnterDirectory(const SFtpSession& session, const std::string& rootUrl,
                    const std::string& directory)
{
    const EReply entered = SendCommand(session, rootUrl, "CWD " + directory);
    if (entered != EReply::Refused)
        return entered == EReply::Done;
    return SendCommand(session, rootUrl, "MKD " + directory) == EReply::Done &&
           SendCommand(session, rootUrl, "CWD " + directory) == EReply::Done;
}

// The URL that makes libcurl store to the absolute path made of segments: "%2F" is the leading
// '/', and each segment is escaped so that '#', '?', '%' or blanks in it stay part of the name.
std::string StoreUrl(CURL* curl, const std::string& rootUrl, const SRemotePath& remote)
{
    std::string url = rootUrl + "%2F";
    auto append = [&](const std::string& segment) {
        const CCurlText escaped(
            curl_easy_escape(curl, segment.c_str(), static_cast<int>(segment.size())));
        if (!escaped)
            return false;
        url += escaped.get();
        return true;
    };
    for (const std::string& directory : remote.m_directories) {
        if (!append(directory))
            return {};
        url += "/";
    }
    return append(remote.m_fileName) ? url : std::string();
}

std::size_t ReadLocalFile(char* buffer, std::size_t size, std::size_t count, void* context)
{
    const long long got = ReadFull(*static_cast<int*>(context), buffer, size * count);
    return got < 0 ? CURL_READFUNC_ABORT : static_cast<std::size_t>(got);
}

bool StoreFile(const SFtpSession& session, const std::string& storeUrl, int fd, curl_off_t size)
{
    CURL* curl = session.m_handle.get();
    return curl_easy_setopt(curl, CURLOPT_URL, storeUrl.c_str()) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_NOBODY, 0L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadLocalFile) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_READDATA, &fd) == CURLE_OK &&
           curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, size) == CURLE_OK &&
           session.Perform() == CURLE_OK;
}

// The local file, open for reading, when it is a regular file; its size goes into size.
CUniqueFd OpenLocalFile(const std::string& path, curl_off_t& size)
{
    CUniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!fd.IsOpen() || ::fstat(fd.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return {};
    size = static_cast<curl_off_t>(status.st_size);
    return fd;
}

} // namespace

bool FtpUploadFile(const std::string& location, const std::string& localPath,
                   const std::string& user, const std::string& password, std::string* errorText,
                   const ProgressCallback& progress, bool* storeBegun)
{
    const auto failed = [errorText](std::string reason) {
        if (errorText)
            *errorText = std::move(reason);
        return false;
    };
    if (storeBegun)
        *storeBegun = false;
    if (HasControlCharacter(location) || HasControlCharacter(user) || HasControlCharacter(password))
        return failed("the FTP location or account holds a control character");
    const std::optional<UrlParts> parts = ParseUrl(location, {kFtpScheme});
    if (!parts)
        return failed("not an ftp URL with a path");
    curl_off_t size = 0;
    CUniqueFd file = OpenLocalFile(localPath, size);
    if (!file.IsOpen())
        return failed("cannot read " + localPath);
    // libcurl's words for the session's last failure; it outlives the session that writes it.
    std::array<char, CURL_ERROR_SIZE> curlError {};
    const auto curlFailure = [&curlError] {
        return curlError[0] == '\0' ? std::string() : std::string(": ") + curlError.data();
    };
    const std::string rootUrl = RootUrlOf(*parts);
    const SFtpSession session {CCurlMulti(curl_multi_init()), NewSessionHandle(user, password),
                               progress};
    if (rootUrl.empty() || !session.m_multi || !session.m_handle ||
        curl_easy_setopt(session.m_handle.get(), CURLOPT_ERRORBUFFER, curlError.data()) !=
            CURLE_OK)
        return failed("cannot prepare the FTP session for " + location);

    const SRemotePath remote = SplitRemotePath(parts->m_path);
    std::string remotePath;
    for (const std::string& directory : remote.m_directories) {
        remotePath += "/" + directory;
        if (!EnterDirectory(session, rootUrl, remotePath))
            return failed("cannot enter or make the folder " + remotePath + curlFailure());
    }
    const std::string storeUrl = StoreUrl(session.m_handle.get(), rootUrl, remote);
    if (storeUrl.empty())
        return failed("cannot store " + parts->m_path);
    // From here on the server may replace its file, whatever the outcome says.
    if (storeBegun)
        *storeBegun = true;
    if (!StoreFile(session, storeUrl, file.Get(), size))
        return failed("cannot store " + parts->m_path + curlFailure());
    return true;
}
