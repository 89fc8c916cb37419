/*
 * Prints a description of each file named, a container, a key pair file or a public key file, by
 * the kind KindOf finds. Show picks the printer for that kind; each printer fills reason and
 * prints nothing when its file cannot be read. RunInspect goes on past a failed file, so every
 * file gets its turn.
 */
#include "cli/command_support.h"
#include "cli/commands.h"

#include "crypto/container_summary.h"
#include "crypto/key_pair.h"
#include "util/time_stamp.h"

#include <iostream>

namespace {

std::string KeySizeText(const CPublicKey& key)
{
    return std::to_string(EVP_PKEY_get_bits(key.GetKey())) + " bits";
}

bool ShowContainer(const std::string& path, std::string& reason)
{
    SContainerSummary summary;
    timespec when {};
    // A container whose time cannot be converted counts as failed, and nothing of it is printed.
    if (!SummarizeContainer(path, summary, reason) || !FileTimeToTimespec(summary.m_time, when))
        return false;
    // Only whole seconds are kept; tv_nsec is dropped.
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
    FingerprintLines(*pair);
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
    FingerprintLines(*key);
    return true;
}

bool Show(const std::string& path, std::string& reason)
{
    // Container is only a start value; KindOf sets kind when it succeeds.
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
        // status keeps the failure once set: a later file that works does not reset it.
        if (!Show(path, reason))
            status = Fail(path + ": " + reason);
    }
    return status;
}
