/*
 * Reads and writes the internet settings file: BeginLoad clears the fields and narrows the file's
 * permissions, ParseLine takes each known key line, and Save checks lengths, protects the password
 * and writes all five lines at once. The password goes through ProtectText and base64 on save, and
 * through Base64Decode and UnprotectText on load.
 */
#include "config/internet_setting.h"

#include "config/base64.h"
#include "config/protected_text.h"
#include "config/text_bound.h"
#include "util/unique_fd.h"

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view kFtpKey = "FTP=";
constexpr std::string_view kUserKey = "USER=";
constexpr std::string_view kPasswordKey = "PASSWORD=";
constexpr std::string_view kAnonymousKey = "ANONYMOUS=";
constexpr std::string_view kUrlKey = "URL=";

constexpr STextBound kFtpBound {"the FTP location", kMaxUrlCharacters};
constexpr STextBound kUserBound {"the FTP user name", kMaxNameCharacters};
constexpr STextBound kPasswordBound {"the FTP password", kMaxNameCharacters};
constexpr STextBound kWebUrlBound {"the web URL", kMaxUrlCharacters};

// Why settings are refused for the length of a text; nothing when every text fits its bound.
std::optional<std::string> TooLongSetting(const CInternetSetting& settings)
{
    // Texts are checked in this order, so the first one too long names the refusal; example: an
    // over-long user name with a fitting FTP location reports the user name's bound.
    const std::pair<const std::string&, const STextBound&> texts[] = {
        {settings.GetFtp(), kFtpBound},
        {settings.GetUser(), kUserBound},
        {settings.GetPassword(), kPasswordBound},
        {settings.GetUrl(), kWebUrlBound},
    };
    for (const auto& [text, bound] : texts) {
        if (IsTooLong(text, bound))
            return TooLongText(bound);
    }
    return std::nullopt;
}

// Takes group and other permissions away from the file at path; a link is left alone.
void MakePrivate(const std::string& path)
{
    // O_NOFOLLOW makes a symbolic link fail to open, so the mode change never reaches its target;
    // O_NONBLOCK keeps a FIFO from blocking the open.
    CUniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    // Nothing is done for a file that is not regular or already has no group or other bits.
    // Otherwise only the owner's bits stay: 0644 becomes 0600, 0640 becomes 0600; a failed fchmod
    // is ignored.
    if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode) ||
        (status.st_mode & (S_IRWXG | S_IRWXO)) == 0)
        return;
    (void)::fchmod(file.Get(), status.st_mode & S_IRWXU);
}

} // namespace

bool CInternetSetting::Save()
{
    if (const std::optional<std::string> refusal = TooLongSetting(*this))
        return SaveFailed(*refusal);
    // The password is protected even when empty, so the save fails whenever protection is not
    // available.
    std::optional<std::vector<unsigned char>> password = ProtectText(m_pszPassword);
    if (!password)
        return SaveFailed("the password cannot be protected");
    std::string text;
    // The chain stops at the first value holding a line break, leaving text partial, but text is
    // then dropped and the file is not written.
    const bool written = WriteKeyValue(text, kFtpKey, m_pszFtp) &&
                         WriteKeyValue(text, kUserKey, m_pszUser) &&
                         WriteKeyValue(text, kPasswordKey, Base64Encode(*password)) &&
                         WriteKeyValue(text, kAnonymousKey, m_bAnonymous ? "1" : "0") &&
                         WriteKeyValue(text, kUrlKey, m_pszUrl);
    return written ? WriteFile(text) : SaveFailed("a setting holds a line break");
}

void CInternetSetting::BeginLoad()
{
    // Cleared first so keys missing from the file keep their defaults instead of earlier values.
    m_pszFtp.clear();
    m_pszUser.clear();
    m_pszPassword.clear();
    m_bAnonymous = false;
    m_pszUrl.clear();
    // A file copied in or made by hand may be readable by others; the program's own saves
    // never are. A read-only load changes nothing at all.
    if (!IsReadOnly())
        MakePrivate(GetPath());
}

bool CInternetSetting::ParseLine(std::string_view line)
{
    // The keys share no prefix, so the order of the tests does not change which branch takes a
    // line. Unknown lines are skipped, and any ANONYMOUS value other than exactly "1", such as
    // "yes", loads as not anonymous.
    if (HasKey(line, kFtpKey))
        SetFtp(std::string(line.substr(kFtpKey.size())));
    else if (HasKey(line, kUserKey))
        SetUser(std::string(line.substr(kUserKey.size())));
    else if (HasKey(line, kPasswordKey))
        LoadPassword(line.substr(kPasswordKey.size()));
    else if (HasKey(line, kAnonymousKey))
        m_bAnonymous = line.substr(kAnonymousKey.size()) == "1";
    else if (HasKey(line, kUrlKey))
        SetUrl(std::string(line.substr(kUrlKey.size())));
    return true;
}

void CInternetSetting::LoadPassword(std::string_view value)
{
    // An empty value leaves the password as BeginLoad cleared it.
    if (value.empty())
        return;
    const std::vector<unsigned char> bytes = Base64Decode(value);
    // Empty decoded bytes skip UnprotectText, so it is never given an empty block.
    if (bytes.empty())
        return;
    if (std::optional<std::string> password = UnprotectText(bytes))
        SetPassword(std::move(*password));
}
