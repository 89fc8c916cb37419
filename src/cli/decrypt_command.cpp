#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/file_run.h"

#include "config/key_pair_list.h"
#include "crypto/file_decryption.h"
#include "util/folder_paths.h"

#include <iostream>

namespace {

// Finds a container's key pair in the key pair file named with --key and keeps in problem why it
// did not match. The file is read anew for every container, since each decryption takes the key
// pair it is given.
KeyPairFinder GivenKeyPair(const std::string& path, std::string& problem)
{
    return [&path, &problem](const std::string& guid) -> std::unique_ptr<CKeyPair> {
        std::unique_ptr<CKeyPair> given = LoadKeyPairFile(path);
        if (!given) {
            problem = path + " is not a key pair file";
            return nullptr;
        }
        if (given->GetGuid() == guid)
            return given;
        problem = "the file was encrypted for key " + guid + ", but " + path + " holds another key";
        return nullptr;
    };
}

// Finds a container's key pair among the user's own and keeps in problem why there was none.
KeyPairFinder OwnKeyPair(const CKeyPairList& list, std::string& problem)
{
    return [&list, &problem](const std::string& guid) {
        std::unique_ptr<CKeyPair> pair = list.FindKeyPair(guid);
        if (!pair)
            problem = "no key pair of yours for key " + guid +
                      ": import the key pair this file was encrypted for, or name it with --key";
        return pair;
    };
}

} // namespace

int RunDecrypt(const SCommandLine& command)
{
    if (!CheckOutputFolder(command))
        return kExitFailure;
    if (!PrepareDataFolders())
        return kExitFailure;

    std::string keyProblem;
    CKeyPairList ownKeyPairs;
    KeyPairFinder findKeyPair;
    if (!command.m_keyPairFile.empty()) {
        if (!LoadKeyPairFile(command.m_keyPairFile))
            return Fail(command.m_keyPairFile + " is not a key pair file");
        findKeyPair = GivenKeyPair(command.m_keyPairFile, keyProblem);
    } else {
        if (!ownKeyPairs.LoadReadOnly(g_szDataFolder))
            return Fail("cannot read your key pair list " + g_szDataFolder +
                        "keys.conf: " + ownKeyPairs.GetErrorText());
        findKeyPair = OwnKeyPair(ownKeyPairs, keyProblem);
    }

    CFileRun run(command);
    std::string output;
    std::string outputProblem;
    auto askOutput = [&](const std::string& proposedName) -> std::optional<std::string> {
        output = OutputPath(command, proposedName);
        if (!command.m_bForce && Exists(output))
            outputProblem = ExistsMessage(output);
        else
            run.Claim(output, outputProblem);
        if (!outputProblem.empty())
            return std::nullopt;
        return output;
    };
    // Without --force the restored file takes its name in one step that fails when the name is
    // taken, so a file made there since the check above is never replaced.
    const EExistingOutput existing =
        command.m_bForce ? EExistingOutput::Replace : EExistingOutput::Keep;
    std::string stopped;
    for (const std::string& container : command.m_files) {
        if (run.IsInterrupted())
            break;
        keyProblem.clear();
        output.clear();
        outputProblem.clear();
        std::string error;
        const EDecryptResult result =
            DecryptFile(container, findKeyPair, askOutput, &error, run.Start(container), existing);
        run.Finish();
        if (result == EDecryptResult::Decrypted) {
            std::cout << "Restored " << output << "\n";
        } else if (run.IsInterrupted()) {
            stopped =
                output.empty() ? container + " was not decrypted" : output + " was not written";
            break;
        } else if (result == EDecryptResult::Cancelled) {
            run.Failed(outputProblem);
        } else if (existing == EExistingOutput::Keep && !output.empty() && Exists(output)) {
            run.Failed(ExistsMessage(output));
        } else {
            run.Failed("cannot decrypt " + container + ": " +
                       (keyProblem.empty() ? error : keyProblem));
        }
    }
    return run.End(stopped);
}
