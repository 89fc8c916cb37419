#include "config/key_pair_list.h"

#include "util/failure_reason.h"
#include "util/file_system.h"
#include "util/folder_paths.h"
#include "util/regular_file.h"
#include "util/temp_file.h"

#include <sys/stat.h>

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
