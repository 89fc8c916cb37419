#include "cli/command_support.h"

#include "app/data_folders.h"
#include "crypto/key_fingerprint.h"
#include "util/failure_reason.h"
#include "util/folder_paths.h"
#include "util/temp_file.h"
#include "util/time_stamp.h"
#include "util/unique_fd.h"

#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>

int Fail(const std::string& message)
{
    std::cerr << "pellmar: " << message << "\n";
    return kExitFailure;
}

bool Exists(const std::string& path)
{
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

bool PrepareDataFolders()
{
    CDataFolders folders;
    if (!folders.BuildDataFolders()) {
        Fail("cannot make the data folder (is $HOME or $XDG_DATA_HOME writable?)");
        return false;
    }
    SetFolderPaths(folders.m_szDataFolder, folders.m_szKeysFolder, folders.m_szTempFolder);
    RemoveStaleTempFiles();
    return true;
}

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

void Line(const std::string& label, const std::string& value)
{
    constexpr std::size_t kValueColumn = 14;
    const std::string text = label.empty() ? "" : label + ":";
    std::cout << "  " << text
              << std::string(text.size() < kValueColumn ? kValueColumn - text.size() : 1, ' ')
              << value << "\n";
}

std::string StampText(const std::string& stamp)
{
    std::string text;
    FormatTimeStamp(stamp, text);
    return text.empty() ? stamp + " (no valid time)" : text;
}

void FingerprintLines(const CPublicKey& key)
{
    const std::optional<CKeyFingerprint> fingerprint = FingerprintOfKey(key.GetKey());
    if (!fingerprint)
        return;
    Line("fingerprint", fingerprint->HexText());
    Line("", fingerprint->Base64Text());
}
