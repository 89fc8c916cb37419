#pragma once

#include "config/key_pair_list.h"

#include <optional>
#include <string>

// The checks a key pair export file passes before it is imported as one of the user's key
// pairs, in their order; both front ends run them.
enum class EKeyImportFault {
    NoName,           // the name is empty
    NameTooLong,      // the name is longer than kNameBound allows
    NoFile,           // no file is named
    FileMissing,      // nothing stands at the path
    NotKeyExportFile, // the file is not a key pair file
    KeyPairExists,    // a key pair of the user's has the same key GUID
};

// The first check importing the file at path under name fails against keyPairs, or nothing
// when all pass; keyFileName then receives the name its copy takes in the keys folder (the key
// GUID + ".key"), and reason, for a file that is no key pair file, the reader's reason.
std::optional<EKeyImportFault>
FirstFailedKeyImportCheck(const CKeyPairList& keyPairs, const std::string& name,
                          const std::string& path, std::string& keyFileName, std::string& reason);
