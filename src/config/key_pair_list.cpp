#include "config/key_pair_list.h"

#include "util/failure_reason.h"
#include "util/file_system.h"
#include "util/folder_paths.h"
#include "util/regular_file.h"
#include "util/temp_file.h"

#include <fcntl.h>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// keys.conf may come from a data folder copied or restored from anywhere, so an entry's file name
// is taken only when it is a plain name inside the keys folder ("../inet.conf" or
// "<GUID>/../../x" would reach the user's other files). Any other entry is an entry without a
// file: its name is never opened, never deleted and never matched.
std::string_view KeyFileNameOf(const CKeyPairOfConf& entry)
{
    return IsPlainFileName(entry.GetFile()) ? std::string_view(entry.GetFile())
                                            : std::string_view();
}

// Deletes the key pair file at path; a missing one is fine. A folder standing there is no key
// pair file and stays.
bool DeleteKeyFile(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode))
        return true;
    return ForceDeleteFile(path);
}

constexpr std::string_view kPendingPrefix = ".";
constexpr std::string_view kPendingSuffix = ".pending";

// The key pair file name a pending file's name stands for; empty for any other name.
std::string FileOfPending(std::string_view name)
{
    if (name.size() <= kPendingPrefix.size() + kPendingSuffix.size() ||
        !name.starts_with(kPendingPrefix) || !name.ends_with(kPendingSuffix))
        return {};
    const std::string file(name.substr(kPendingPrefix.size(), name.size() - kPendingPrefix.size() -
                                                                  kPendingSuffix.size()));
    return IsPlainFileName(file) ? file : std::string();
}

} // namespace

bool CKeyPairList::RemoveAt(int index)
{
    const CKeyPairOfConf* entry = GetAt(index);
    if (entry == nullptr)
        return false;
    // Deleting a file that another entry still names would lose that entry's key pair.
    const bool shared = AnyOtherEntry(
        index, [&](const CKeyPairOfConf& other) { return other.GetFile() == entry->GetFile(); });
    const std::string path = KeyFilePathAt(index);
    if (!path.empty() && !shared && !DeleteKeyFile(path))
        return false;
    return CListConfFile::RemoveAt(index);
}

std::unique_ptr<CKeyPair> CKeyPairList::LoadKeyPairAt(int index) const
{
    std::string ignored;
    const CUniqueFd keyFile = OpenKeyFileAt(index, ignored);
    return keyFile.IsOpen() ? ReadKeyPairFile(keyFile.Get()) : nullptr;
}

bool CKeyPairList::CopyKeyFileTo(const std::string& destPath, int index, std::string* reason,
                                 EExistingOutput existing) const
{
    std::string ignored;
    std::string& why = reason ? *reason : ignored;
    const CUniqueFd keyFile = OpenKeyFileAt(index, why);
    if (!keyFile.IsOpen())
        return false;
    CTempFile file = NewTempFile();
    if (!file)
        return Fail(why, TempFileFailure());
    if (!AppendFileContent(keyFile.Get(), file))
        return Fail(why, "cannot copy the key pair file: " + ErrnoText());
    return MoveTempFileTo(file, destPath, existing) || Fail(why, CannotWrite(destPath));
}

bool CKeyPairList::ExportPublicKeyTo(const std::string& destPath, int index, std::string* reason,
                                     EExistingOutput existing) const
{
    std::string ignored;
    std::string& why = reason ? *reason : ignored;
    const CUniqueFd keyFile = OpenKeyFileAt(index, why);
    const std::unique_ptr<CKeyPair> pair =
        keyFile.IsOpen() ? ReadKeyPairFile(keyFile.Get(), &why) : nullptr;
    if (!pair)
        return false;
    // A public key may be passed on, so it gets the permissions of a shared file.
    CTempFile file = WritePublicKeyTempFile(*pair, &why);
    return file && (MoveTempFileTo(file, destPath, existing, EFileAccess::Shared) ||
                    Fail(why, CannotWrite(destPath)));
}

CUniqueFd CKeyPairList::OpenKeyFileAt(int index, std::string& reason) const
{
    const std::string path = KeyFilePathAt(index);
    if (path.empty()) {
        Fail(reason, "the key pair has no key pair file");
        return {};
    }
    CUniqueFd file = OpenRegularFile(path, reason);
    if (!file.IsOpen())
        reason = "cannot read the key pair file " + path + ": " + reason;
    return file;
}

bool CKeyPairList::HasKeyFile(const std::string& guid) const
{
    return FindEntry(guid) >= 0;
}

std::unique_ptr<CKeyPair> CKeyPairList::FindKeyPair(const std::string& guid) const
{
    return LoadKeyPairAt(FindEntry(guid));
}

std::string CKeyPairList::KeyFilePathAt(int index) const
{
    const CKeyPairOfConf* entry = GetAt(index);
    if (entry == nullptr || KeyFileNameOf(*entry).empty())
        return {};
    return g_szKeysFolder + entry->GetFile();
}

int CKeyPairList::FindEntry(const std::string& guid) const
{
    if (guid.empty())
        return -1;
    for (int i = 0; i < GetCount(); ++i) {
        if (KeyFileNameOf(*GetAt(i)).starts_with(guid))
            return i;
    }
    return -1;
}

bool CKeyPairList::InsertEntry(int index, CKeyPairOfConf entry)
{
    if (!IsValidIndex(index))
        index = GetCount();
    const int count = GetCount();
    if (InsertAt(index, std::move(entry)))
        return true;
    // Only the entry, and only when it went in: a refused one never did, and the entry at index
    // is then another key pair's. This class's own RemoveAt would delete the file.
    if (GetCount() > count)
        static_cast<void>(CListConfFile::RemoveAt(index));
    return false;
}

std::string CKeyPairList::PendingKeyFilePath(const std::string& file)
{
    return g_szKeysFolder + std::string(kPendingPrefix) + file + std::string(kPendingSuffix);
}

bool CKeyPairList::InsertPendingEntry(int index, CKeyPairOfConf entry, std::string& reason)
{
    const std::string pending = PendingKeyFilePath(entry.GetFile());
    const std::string path = g_szKeysFolder + entry.GetFile();
    if (!IsValidIndex(index))
        index = GetCount();
    if (!InsertEntry(index, std::move(entry))) {
        const CErrnoKeeper keeper;
        static_cast<void>(ForceDeleteFile(pending));
        return Fail(reason, GetErrorText().empty() ? CannotWrite(GetPath()) : GetErrorText());
    }
    if (::rename(pending.c_str(), path.c_str()) == 0)
        return true;
    const std::string why = CannotWrite(path);
    // The entry goes again with the file: this class's RemoveAt deletes the (missing) file first.
    static_cast<void>(ForceDeleteFile(pending));
    static_cast<void>(RemoveAt(index));
    return Fail(reason, why);
}

bool CKeyPairList::ImportKeyFile(int index, CKeyPairOfConf entry, const std::string& fromPath,
                                 std::string& reason)
{
    return CopyFileReplacing(fromPath, PendingKeyFilePath(entry.GetFile()), reason) &&
           InsertPendingEntry(index, std::move(entry), reason);
}

void CKeyPairList::SettlePendingKeyFiles() const
{
    const CUniqueFd folder(::open(g_szKeysFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen())
        return;
    for (const std::string& name : FolderEntries(folder.Get())) {
        const std::string file = FileOfPending(name);
        if (file.empty())
            continue;
        const bool listed = AnyOtherEntry(
            -1, [&](const CKeyPairOfConf& entry) { return entry.GetFile() == file; });
        struct stat status {};
        if (!listed)
            static_cast<void>(::unlinkat(folder.Get(), name.c_str(), 0));
        // A file in place is never replaced; the pending one then stays, and nothing is lost.
        else if (::fstatat(folder.Get(), file.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 &&
                 errno == ENOENT)
            static_cast<void>(::renameat(folder.Get(), name.c_str(), folder.Get(), file.c_str()));
    }
}
