#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/file_run.h"
#include "cli/recipient_key.h"

#include "crypto/file_encryption.h"
#include "util/container_name.h"
#include "util/temp_file.h"

namespace {

// One file to encrypt and where its container goes.
struct SEncryptionJob {
    std::string m_source;
    std::string m_output;
};

// The files whose containers may be written. One whose container stands there already is refused
// without --force, having said so, and counted in refused. Outputs are planned before the key is
// fetched: a call that can write nothing downloads nothing.
std::vector<SEncryptionJob> PlanOutputs(const SCommandLine& command, int& refused)
{
    std::vector<SEncryptionJob> jobs;
    for (const std::string& source : command.m_files) {
        std::string output = OutputPath(command, DefaultContainerPath(source));
        if (!command.m_bForce && Exists(output)) {
            Fail(ExistsMessage(output));
            ++refused;
        } else {
            jobs.push_back({source, std::move(output)});
        }
    }
    return jobs;
}

// The key of --to, read and checked (CheckRecipientKey). Null, having said why and set status,
// when the files are not to be encrypted for it.
std::unique_ptr<CPublicKey> CheckedRecipient(const SCommandLine& command, int& status)
{
    status = kExitFailure;
    const std::optional<std::string> location = RecipientLocation(command.m_recipient);
    if (!location)
        return nullptr;
    std::string error;
    std::unique_ptr<CPublicKey> recipient = ReadRecipient(*location, error);
    if (!recipient) {
        Fail(error);
        return nullptr;
    }
    status = CheckRecipientKey(*location, command.m_fingerprint, *recipient, EKeyUse::Encrypt);
    return status == kExitSuccess ? std::move(recipient) : nullptr;
}

// Encrypts the job's file for recipient as part of run. False when Ctrl-C stopped it; stopped then
// says what was left undone.
bool EncryptJob(const SCommandLine& command, const SEncryptionJob& job, const CPublicKey& recipient,
                CFileRun& run, std::string& stopped)
{
    const auto& [source, output] = job;
    std::string problem;
    if (!run.Claim(output, problem)) {
        run.Failed("cannot encrypt " + source + ": " + problem);
        return true;
    }
    // Without --force the container takes its name in one step that fails when the name is taken,
    // so a run that made the file since it was planned is never replaced.
    const EExistingOutput existing =
        command.m_bForce ? EExistingOutput::Replace : EExistingOutput::Keep;
    std::string error;
    const bool encrypted =
        EncryptFile(source, output, recipient, &error, run.Start(source), existing);
    run.Finish();
    if (!encrypted && run.IsInterrupted()) {
        stopped = output + " was not written";
        return false;
    }
    if (!encrypted && existing == EExistingOutput::Keep && Exists(output))
        run.Failed(ExistsMessage(output));
    else if (!encrypted)
        run.Failed("cannot encrypt " + source + ": " + error);
    return true;
}

} // namespace

int RunEncrypt(const SCommandLine& command)
{
    if (!CheckOutputFolder(command))
        return kExitFailure;
    int refused = 0;
    const std::vector<SEncryptionJob> jobs = PlanOutputs(command, refused);
    if (jobs.empty() || !PrepareDataFolders())
        return kExitFailure;
    int status = kExitSuccess;
    const std::unique_ptr<CPublicKey> recipient = CheckedRecipient(command, status);
    if (!recipient)
        return status;

    CFileRun run(command);
    std::string stopped;
    for (const SEncryptionJob& job : jobs) {
        if (run.IsInterrupted() || !EncryptJob(command, job, *recipient, run, stopped))
            break;
    }
    const int ended = run.End(stopped);
    return refused > 0 ? kExitFailure : ended;
}
