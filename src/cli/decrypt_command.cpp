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

// How each container's key pair is found: in the file of --key, else among the user's own key
// pairs, loaded into ownKeyPairs; problem keeps why a container's key pair was not found.
// Nothing, having said why, when neither can be read.
std::optional<KeyPairFinder> KeyPairSource(const SCommandLine& command, CKeyPairList& ownKeyPairs,
                                           std::string& problem)
{
    if (!command.m_keyPairFile.empty()) {
        if (!LoadKeyPairFile(command.m_keyPairFile)) {
            Fail(command.m_keyPairFile + " is not a key pair file");
            return std::nullopt;
        }
        return GivenKeyPair(command.m_keyPairFile, problem);
    }
    if (!ownKeyPairs.LoadReadOnly(g_szDataFolder)) {
        Fail("cannot read your key pair list " + g_szDataFolder +
             "keys.conf: " + ownKeyPairs.GetErrorText());
        return std::nullopt;
    }
    return OwnKeyPair(ownKeyPairs, problem);
}

// Where one container's file goes, once its decryption knows the original name, and why it cannot
// go there.
struct SDecryptionOutput {
    std::string m_path;
    std::string m_problem;
};

// Plans output when the decryption asks for it: the original name put where the options say,
// refused when a file stands there without --force or a container before wrote there.
OutputNameAsker OutputPlanner(const SCommandLine& command, CFileRun& run, SDecryptionOutput& output)
{
    return
        [&command, &run, &output](const std::string& proposedName) -> std::optional<std::string> {
            output.m_path = OutputPath(command, proposedName);
            if (!command.m_bForce && Exists(output.m_path))
                output.m_problem = ExistsMessage(output.m_path);
            else
                run.Claim(output.m_path, output.m_problem);
            if (!output.m_problem.empty())
                return std::nullopt;
            return output.m_path;
        };
}

// Decrypts container as part of run. False when Ctrl-C stopped it; stopped then says what was
// left undone.
bool DecryptContainer(const SCommandLine& command, const std::string& container,
                      const KeyPairFinder& findKeyPair, std::string& keyProblem, CFileRun& run,
                      std::string& stopped)
{
    keyProblem.clear();
    SDecryptionOutput output;
    // Without --force the restored file takes its name in one step that fails when the name is
    // taken, so a file made there since it was planned is never replaced.
    const EExistingOutput existing =
        command.m_bForce ? EExistingOutput::Replace : EExistingOutput::Keep;
    std::string error;
    const EDecryptResult result =
        DecryptFile(container, findKeyPair, OutputPlanner(command, run, output), &error,
                    run.Start(container), existing);
    run.Finish();
    if (result == EDecryptResult::Decrypted) {
        std::cout << "Restored " << output.m_path << "\n";
    } else if (run.IsInterrupted()) {
        stopped = output.m_path.empty() ? container + " was not decrypted"
                                        : output.m_path + " was not written";
        return false;
    } else if (result == EDecryptResult::Cancelled) {
        run.Failed(output.m_problem);
    } else if (existing == EExistingOutput::Keep && !output.m_path.empty() &&
               Exists(output.m_path)) {
        run.Failed(ExistsMessage(output.m_path));
    } else {
        run.Failed("cannot decrypt " + container + ": " +
                   (keyProblem.empty() ? error : keyProblem));
    }
    return true;
}

} // namespace

int RunDecrypt(const SCommandLine& command)
{
    if (!CheckOutputFolder(command) || !PrepareDataFolders())
        return kExitFailure;
    std::string keyProblem;
    CKeyPairList ownKeyPairs;
    const std::optional<KeyPairFinder> findKeyPair =
        KeyPairSource(command, ownKeyPairs, keyProblem);
    if (!findKeyPair)
        return kExitFailure;

    CFileRun run(command);
    std::string stopped;
    for (const std::string& container : command.m_files) {
        if (run.IsInterrupted() ||
            !DecryptContainer(command, container, *findKeyPair, keyProblem, run, stopped))
            break;
    }
    return run.End(stopped);
}
