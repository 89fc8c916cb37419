#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/file_run.h"
#include "cli/recipient_key.h"

#include "crypto/file_encryption.h"
#include "util/container_name.h"
#include "util/temp_file.h"

int RunEncrypt(const SCommandLine& command)
{
    // Outputs are checked before the key is fetched: a call that can write nothing downloads
    // nothing.
    if (!CheckOutputFolder(command))
        return kExitFailure;
    std::vector<std::pair<std::string, std::string>> jobs; // source, output
    int refused = 0;
    for (const std::string& source : command.m_files) {
        const std::string output = OutputPath(command, DefaultContainerPath(source));
        if (!command.m_bForce && Exists(output)) {
            Fail(ExistsMessage(output));
            ++refused;
        } else {
            jobs.emplace_back(source, output);
        }
    }
    if (jobs.empty())
        return kExitFailure;
    if (!PrepareDataFolders())
        return kExitFailure;
    const std::optional<std::string> location = RecipientLocation(command.m_recipient);
    if (!location)
        return kExitFailure;
    std::string error;
    std::unique_ptr<CPublicKey> recipient = ReadRecipient(*location, error);
    if (!recipient)
        return Fail(error);
    if (const int status =
            CheckRecipientKey(*location, command.m_fingerprint, *recipient, EKeyUse::Encrypt))
        return status;

    CFileRun run(command);
    std::string stopped;
    for (const auto& [source, output] : jobs) {
        if (run.IsInterrupted())
            break;
        std::string problem;
        if (!run.Claim(output, problem)) {
            run.Failed("cannot encrypt " + source + ": " + problem);
            continue;
        }
        // Without --force the container takes its name in one step that fails when the name is
        // taken, so a run that made the file since the check above is never replaced.
        const EExistingOutput existing =
            command.m_bForce ? EExistingOutput::Replace : EExistingOutput::Keep;
        const bool encrypted =
            EncryptFile(source, output, *recipient, &error, run.Start(source), existing);
        run.Finish();
        if (!encrypted && run.IsInterrupted()) {
            stopped = output + " was not written";
            break;
        }
        if (!encrypted && existing == EExistingOutput::Keep && Exists(output))
            run.Failed(ExistsMessage(output));
        else if (!encrypted)
            run.Failed("cannot encrypt " + source + ": " + error);
    }
    const int status = run.End(stopped);
    return refused > 0 ? kExitFailure : status;
}
