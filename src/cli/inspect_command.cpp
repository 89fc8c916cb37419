#include "cli/command_support.h"
#include "cli/commands.h"

#include "crypto/container_summary.h"
#include "crypto/key_pair.h"
#include "util/failure_reason.h"
#include "util/time_stamp.h"
#include "util/unique_fd.h"

#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>

namespace {

// The kinds of file inspect tells apart by their first bytes.
enum class EFileKind { Container, KeyPair, PublicKey };

// What the file at path is, judged by its first bytes; false, with the reason, when it is none of
// the program's files. Only a regular file is looked into: its readers open it once more.
bool KindOf(const std::string& path, EFileKind& kind, std::string& reason)
{
    CUniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!file.IsOpen() || ::fstat(file.Get(), &status) != 0)
        return Fail(reason, "cannot open it: " + ErrnoText());
    if (!S_ISREG(status.st_mode))
        return Fail(reason, "not a regular file");
    std::string head(5, '\0');
    const long long got = ReadFull(file.Get(), head.data(), head.size());
    if (got < 0)
        return Fail(reason, "cannot read it: " + ErrnoText());
    head.resize(static_cast<std::size_t>(got));
    if (head.starts_with("TVPE"))
        kind = EFileKind::Container;
    else if (head.starts_with("TVPS"))
        kind = EFileKind::KeyPair;
    else if (head == "guid=")
        kind = EFileKind::PublicKey;
    else
        return Fail(reason, "not a container, key pair file or public key file");
    return true;
}

// One "label: value" line, the values of a file's lines standing in one column.
void Line(const char* label, const std::string& value)
{
    const std::string text = std::string(label) + ":";
    std::cout << "  " << text << std::string(text.size() < 14 ? 14 - text.size() : 1, ' ') << value
              << "\n";
}

// A creation stamp as the window program shows it, or the stamp itself when it names no time.
std::string StampText(const std::string& stamp)
{
    std::string text;
    FormatTimeStamp(stamp, text);
    return text.empty() ? stamp + " (no valid time)" : text;
}

std::string KeySizeText(const CPublicKey& key)
{
    return std::to_string(EVP_PKEY_get_bits(key.GetKey())) + " bits";
}

bool ShowContainer(const std::string& path, std::string& reason)
{
    SContainerSummary summary;
    timespec when {};
    if (!SummarizeContainer(path, summary, reason) || !FileTimeToTimespec(summary.m_time, when))
        return false;
    const auto moment = std::chrono::system_clock::from_time_t(when.tv_sec);
    std::cout << path << ": container\n";
    Line("source name", summary.m_szSourceName);
    Line("time", StampText(TimeStampText(moment)));
    Line("key GUID", summary.m_szKeyGuid);
    Line("chunks", std::to_string(summary.m_nChunks));
    Line("data size", std::to_string(summary.m_nDataSize) + " bytes");
    return true;
}

bool ShowKeyPair(const std::string& path, std::string& reason)
{
    const std::unique_ptr<CKeyPair> pair = LoadKeyPairFile(path, &reason);
    if (!pair)
        return false;
    std::cout << path << ": key pair file\n";
    Line("key GUID", pair->GetGuid());
    Line("created", StampText(pair->GetCreated()));
    Line("key size", KeySizeText(*pair));
    return true;
}

bool ShowPublicKey(const std::string& path, std::string& reason)
{
    const std::unique_ptr<CPublicKey> key = ReadPublicKeyFile(path, &reason);
    if (!key)
        return false;
    std::cout << path << ": public key file\n";
    Line("key GUID", key->GetGuid());
    Line("key size", KeySizeText(*key));
    return true;
}

bool Show(const std::string& path, std::string& reason)
{
    EFileKind kind = EFileKind::Container;
    if (!KindOf(path, kind, reason))
        return false;
    switch (kind) {
    case EFileKind::Container:
        return ShowContainer(path, reason);
    case EFileKind::KeyPair:
        return ShowKeyPair(path, reason);
    case EFileKind::PublicKey:
        return ShowPublicKey(path, reason);
    }
    return false;
}

} // namespace

int RunInspect(const SCommandLine& command)
{
    int status = kExitSuccess;
    for (const std::string& path : command.m_files) {
        std::string reason;
        if (!Show(path, reason))
            status = Fail(path + ": " + reason);
    }
    return status;
}
