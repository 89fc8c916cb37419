#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/recipient_key.h"

#include "crypto/key_pair.h"
#include "net/url.h"

#include <iostream>

namespace {

// The public key in the key pair file or public key file at path; null, with the reason, for any
// other file.
std::unique_ptr<CPublicKey> ReadKeyFile(const std::string& path, std::string& reason)
{
    EFileKind kind = EFileKind::Container;
    if (!KindOf(path, kind, reason))
        return nullptr;
    switch (kind) {
    case EFileKind::KeyPair:
        return LoadKeyPairFile(path, &reason);
    case EFileKind::PublicKey:
        return ReadPublicKeyFile(path, &reason);
    case EFileKind::Container:
        break;
    }
    reason = "a container holds no public key";
    return nullptr;
}

} // namespace

int RunFingerprint(const SCommandLine& command)
{
    const std::string& source = command.m_files.front();
    const std::optional<std::string> location = RecipientLocation(source);
    if (!location)
        return kExitFailure;
    std::string reason;
    std::unique_ptr<CPublicKey> key;
    if (IsHttpUrl(*location)) {
        // The download goes through the program's temp folder.
        if (!PrepareDataFolders())
            return kExitFailure;
        key = ReadRecipient(*location, reason);
        if (!key)
            return Fail(reason);
    } else {
        key = ReadKeyFile(*location, reason);
        if (!key)
            return Fail(*location + ": " + reason);
    }
    std::cout << source << "\n";
    Line("key GUID", key->GetGuid());
    FingerprintLines(*key);
    return kExitSuccess;
}
