#include "app/key_import_check.h"

#include "config/text_bound.h"

#include <sys/stat.h>

std::optional<EKeyImportFault>
FirstFailedKeyImportCheck(const CKeyPairList& keyPairs, const std::string& name,
                          const std::string& path, std::string& keyFileName, std::string& reason)
{
    if (name.empty())
        return EKeyImportFault::NoName;
    if (IsTooLong(name, kNameBound))
        return EKeyImportFault::NameTooLong;
    if (path.empty())
        return EKeyImportFault::NoFile;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return EKeyImportFault::FileMissing;
    // The reader accepts only a GUID of 32 upper-case hexadecimal digits, so the file name made
    // from it cannot leave the keys folder.
    const std::unique_ptr<CKeyPair> pair = LoadKeyPairFile(path, &reason);
    if (!pair)
        return EKeyImportFault::NotKeyExportFile;
    keyFileName = pair->GetGuid() + ".key";
    if (keyPairs.HasKeyFile(pair->GetGuid()))
        return EKeyImportFault::KeyPairExists;
    return std::nullopt;
}
