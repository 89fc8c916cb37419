#include "cli/command_support.h"
#include "cli/commands.h"

#include "crypto/key_generator.h"
#include "util/file_system.h"
#include "util/temp_file.h"

#include <iostream>

namespace {

int WritePublicKeyFile(const CKeyPair& pair, const std::string& path)
{
    CTempFile file = WritePublicKeyTempFile(pair);
    if (!file || !CopyTempFileTo(file, path, EFileAccess::Shared))
        return Fail("cannot write the public key file " + path);
    return kExitSuccess;
}

} // namespace

int RunKeyGen(const SCommandLine& command)
{
    const std::string& pairPath = command.m_keyPairOut;
    const std::string& publicPath = command.m_publicKeyOut;
    if (pairPath == publicPath)
        return Fail("--out and --public-out must name different files");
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
    if (!pair.SaveFile(pairPath))
        return Fail("cannot write the key pair file " + pairPath);
    if (!publicPath.empty() && WritePublicKeyFile(pair, publicPath) != kExitSuccess) {
        // Leave nothing half-made behind.
        (void)ForceDeleteFile(pairPath);
        return kExitFailure;
    }
    std::cout << "Created key pair " << pair.GetGuid() << " in " << pairPath << "\n";
    return kExitSuccess;
}
