/*
 * Makes a new key pair, writes it to the --out file and, when --public-out is given, writes its
 * public key to that file too. Both paths are checked before any key is generated, so an existing
 * file stops the command first. A public key file that cannot be written takes the just-written
 * key pair file with it.
 */
#include "cli/command_support.h"
#include "cli/commands.h"

#include "crypto/key_generator.h"
#include "util/file_system.h"

#include <iostream>

namespace {

int WritePublicKeyFile(CKeyPair& pair, const std::string& path)
{
    std::string reason;
    // The pair's own SaveFile writes a key pair file; its public key file is its base's.
    if (!pair.CPublicKey::SaveFile(path, &reason))
        return Fail("cannot make the public key file: " + reason);
    return kExitSuccess;
}

} // namespace

int RunKeyGen(const SCommandLine& command)
{
    const std::string& pairPath = command.m_keyPairOut;
    const std::string& publicPath = command.m_publicKeyOut;
    if (pairPath == publicPath)
        return Fail("--out and --public-out must name different files");
    // Only non-empty paths are checked; an empty --public-out means no public key file is written.
    for (const std::string& path : {pairPath, publicPath}) {
        if (!path.empty() && Exists(path))
            return Fail(path + " exists; keygen never replaces a file");
    }
    if (!PrepareDataFolders())
        return kExitFailure;

    CKeyGenerator generator;
    if (!generator.Generate())
        return Fail("cannot generate a key pair");
    CKeyPair& pair = *generator.GetKeyPair();
    std::string reason;
    if (!pair.SaveFile(pairPath, &reason))
        return Fail("cannot make the key pair file: " + reason);
    if (!publicPath.empty() && WritePublicKeyFile(pair, publicPath) != kExitSuccess) {
        // Leave nothing half-made behind.
        (void)ForceDeleteFile(pairPath);
        return kExitFailure;
    }
    std::cout << "Created key pair " << pair.GetGuid() << " in " << pairPath << "\n";
    return kExitSuccess;
}
