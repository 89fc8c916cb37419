#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/interrupt.h"

#include "app/key_import_check.h"
#include "app/key_pair_creation.h"
#include "app/repository.h"
#include "app/string_table.h"
#include "config/text_bound.h"
#include "crypto/key_fingerprint.h"
#include "util/temp_file.h"
#include "util/time_stamp.h"

#include <filesystem>
#include <iomanip>
#include <iostream>
#include <unistd.h>

namespace {

// The user's key pairs as the commands name them when there is none of a name (FindNamed).
constexpr const char* kKeyPairsWhat = "key pair of yours";

// The user's key pairs for a change into keyPairs, with index set to the one called name:
// kExitSuccess, or the exit status, having said why, when they cannot be changed now or there is
// none of that name.
int KeyPairsToChange(const std::string& name, CKeyPairList*& keyPairs, int& index)
{
    return NamedToChange(&CPellmarRepository::m_pKeyPairList, name, kKeyPairsWhat, keyPairs, index);
}

std::string CreationText(const CKeyPair* pair)
{
    std::string text;
    if (pair)
        FormatTimeStamp(pair->GetCreated(), text);
    return text.empty() ? "unknown" : text;
}

// The fingerprint to compare with what others see of this key pair's public key.
std::string FingerprintText(const CKeyPair* pair)
{
    const std::optional<CKeyFingerprint> fingerprint =
        FingerprintOfKey(pair ? pair->GetKey() : nullptr);
    return fingerprint ? fingerprint->Base64Text() : "unknown";
}

std::string ImportFaultText(EKeyImportFault fault, const std::string& path,
                            const std::string& reason)
{
    switch (fault) {
    case EKeyImportFault::NoName:
        return "set a name (--name NAME)";
    case EKeyImportFault::NameTooLong:
        return TooLongText(kNameBound);
    case EKeyImportFault::NoFile:
        return "set a file name";
    case EKeyImportFault::FileMissing:
        return path + " does not exist";
    case EKeyImportFault::NotKeyExportFile:
        return path + " is not a key pair export file: " + reason;
    case EKeyImportFault::KeyPairExists:
        return "you have the key pair in " + path + " already";
    }
    return {};
}

// Shows each step of a key pair creation on stderr as the window's status line does, behind how
// far the creation had come when it began. Ctrl-C or SIGTERM stops the creation, which takes back
// what it had made, and then ends the command as the signal would have (Stopped). One that comes
// after the creation's last step is too late: the key pair is kept.
class CCreationSteps : public IKeyCreationProgress {
public:
    void OnStatus(int id) override
    {
        std::cerr << '[' << std::setw(3) << m_nPosition << "%] " << StringText(id) << "\n";
    }
    void OnProgress(int position) override { m_nPosition = position; }
    bool ShouldGoOn() const override { return !CInterruptCatcher::IsInterrupted(); }

    // Says what became of the key pair (kept, when its public key may have been published) and
    // ends the command as the signal would have.
    int Stopped(const std::string& kept)
    {
        std::cerr << "pellmar: interrupted; "
                  << (kept.empty() ? "the key pair was not created" : kept) << "\n";
        m_interrupts.Reraise();
        return kExitFailure;
    }

private:
    CInterruptCatcher m_interrupts;
    int m_nPosition = 0;
};

// The internet settings, with what the command line gives standing in for them; password is the
// one read from where the options said.
SKeyPublication PublicationFor(const SCommandLine& command, const CInternetSetting& settings,
                               const std::string& password)
{
    return {command.m_ftp.value_or(settings.GetFtp()), command.m_user.value_or(settings.GetUser()),
            command.GivesPassword() ? password : settings.GetPassword(),
            command.m_bAnonymous || (settings.IsAnonymous() && !command.m_bNotAnonymous),
            command.m_url.value_or(settings.GetUrl())};
}

// The window's message for a failed creation, and on a line of its own why it failed.
int CreationFailed(int failure, const std::string& reason)
{
    Fail(StringText(failure));
    return reason.empty() ? kExitFailure : Fail(reason);
}

// The name a key pair imported without --name gets: its file's name without the extension.
std::string ImportName(const SCommandLine& command)
{
    if (!command.m_name.empty())
        return command.m_name;
    return std::filesystem::path(command.m_files[0]).stem().string();
}

// Asks on the terminal whether to delete the key pair called name; true for "y" or "yes".
bool ConfirmDelete(const std::string& name)
{
    std::cerr << "Delete key pair " << name
              << "? Its private key is gone for good, and files encrypted for it can no longer be "
                 "decrypted. [y/N] "
              << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    return answer == "y" || answer == "Y" || answer == "yes";
}

// An export never replaces a file without --force.
bool MayWrite(const SCommandLine& command, const std::string& path)
{
    if (path.empty() || command.m_bForce || !Exists(path))
        return true;
    Fail(path + " exists; add --force to replace it");
    return false;
}

// An export that failed because a file appeared at path since MayWrite looked is refused as
// MayWrite refuses one; any other failure says why.
int ExportFailed(const SCommandLine& command, const std::string& what, const std::string& path,
                 const std::string& reason)
{
    if (MayWrite(command, path))
        Fail("cannot export " + what + " to " + path + ": " + reason);
    return kExitFailure;
}

} // namespace

int RunKeysList(const SCommandLine&)
{
    CKeyPairList keyPairs;
    if (!LoadToRead(keyPairs))
        return kExitFailure;
    for (int i = 0; i < keyPairs.GetCount(); ++i) {
        const std::unique_ptr<CKeyPair> pair = keyPairs.LoadKeyPairAt(i);
        std::cout << keyPairs.GetAt(i)->GetName() << '\t'
                  << (pair ? pair->GetGuid() : std::string("(no key pair file)")) << '\t'
                  << CreationText(pair.get()) << '\t' << FingerprintText(pair.get()) << '\n';
    }
    return kExitSuccess;
}

int RunKeysCreate(const SCommandLine& command)
{
    CSecretText password;
    CPellmarRepository* repository = nullptr;
    if (const int status = PasswordAndRepositoryToChange(command, password, repository))
        return status;
    CKeyPairList& keyPairs = *repository->m_pKeyPairList;
    const std::string& name = command.m_files[0];
    const SKeyPublication publication =
        PublicationFor(command, *repository->m_pInternetSetting, password.Get());
    CKeyGenerator generator;
    CCreationSteps steps;
    std::string reason;
    const auto [failure, listed] = RunKeyPairCreation(keyPairs, keyPairs.GetCount(), name,
                                                      publication, generator, steps, reason);
    const std::string kept = listed ? KeptKeyPairAdvice(name, publication) : std::string();
    if (failure == kKeyPairCreationStopped)
        return steps.Stopped(kept);
    if (failure != 0) {
        CreationFailed(failure, reason);
        return kept.empty() ? kExitFailure : Fail(kept);
    }

    const CKeyPair& pair = *generator.GetKeyPair();
    std::cout << "Created key pair " << pair.GetGuid() << " in " << pair.GetKeyFilePath();
    if (!publication.m_strFtp.empty() && !publication.m_strUrl.empty())
        std::cout << ", published at " << publication.m_strUrl;
    std::cout << "\n";
    return kExitSuccess;
}

int RunKeysImport(const SCommandLine& command)
{
    CPellmarRepository* repository = nullptr;
    if (const int status = RepositoryToChange(repository))
        return status;
    CKeyPairList& keyPairs = *repository->m_pKeyPairList;
    const std::string& path = command.m_files[0];
    const std::string name = ImportName(command);
    std::string keyFileName;
    std::string reason;
    if (const std::optional<EKeyImportFault> fault =
            FirstFailedKeyImportCheck(keyPairs, name, path, keyFileName, reason))
        return Fail(ImportFaultText(*fault, path, reason));
    // Key pairs are named on the command line: a second one of the same name could not be.
    if (keyPairs.IsNameUsed(CKeyPairOfConf(name, keyFileName), -1))
        return Fail("a key pair called " + name +
                    " exists already; choose another name with --name NAME");
    if (!keyPairs.ImportKeyFile(keyPairs.GetCount(), CKeyPairOfConf(name, keyFileName), path,
                                reason))
        return Fail(reason);
    return kExitSuccess;
}

int RunKeysExport(const SCommandLine& command)
{
    if (!MayWrite(command, command.m_keyPairOut) || !MayWrite(command, command.m_publicKeyOut))
        return kExitFailure;
    CKeyPairList keyPairs;
    if (!LoadToRead(keyPairs))
        return kExitFailure;
    const int index = FindNamed(keyPairs, command.m_files[0], kKeyPairsWhat);
    if (index < 0)
        return kExitFailure;
    // Without --force each export takes its name in one step that fails when the name is taken,
    // so a file made there since the check above is never replaced.
    const EExistingOutput existing =
        command.m_bForce ? EExistingOutput::Replace : EExistingOutput::Keep;
    // The key pair file as it is, byte for byte, as the window program exports it.
    std::string reason;
    if (!command.m_keyPairOut.empty() &&
        !keyPairs.CopyKeyFileTo(command.m_keyPairOut, index, &reason, existing))
        return ExportFailed(command, "the key pair", command.m_keyPairOut, reason);
    if (command.m_publicKeyOut.empty())
        return kExitSuccess;
    if (!keyPairs.ExportPublicKeyTo(command.m_publicKeyOut, index, &reason, existing))
        return ExportFailed(command, "the public key", command.m_publicKeyOut, reason);
    return kExitSuccess;
}

int RunKeysDelete(const SCommandLine& command)
{
    const std::string& name = command.m_files[0];
    int index = -1;
    CKeyPairList* keyPairs = nullptr;
    if (const int status = KeyPairsToChange(name, keyPairs, index))
        return status;
    if (!command.m_bYes) {
        if (::isatty(STDIN_FILENO) != 1) {
            Fail(
                "keys delete asks before it deletes a key pair: add --yes where no one can answer");
            return kExitUsage;
        }
        if (!ConfirmDelete(name))
            return Fail("key pair " + name + " was not deleted");
    }
    // Deletes the key pair file first: when it cannot go, the entry stays.
    if (!keyPairs->RemoveAt(index))
        return Fail("cannot delete key pair " + name + " (" + keyPairs->KeyFilePathAt(index) +
                    " or " + keyPairs->GetPath() + " cannot be changed)");
    return kExitSuccess;
}

int RunKeysRename(const SCommandLine& command)
{
    int index = -1;
    CKeyPairList* keyPairs = nullptr;
    if (const int status = KeyPairsToChange(command.m_files[0], keyPairs, index))
        return status;
    const CKeyPairOfConf renamed(command.m_files[1], keyPairs->GetAt(index)->GetFile());
    // Key pairs are named on the command line: a second one of the same name could not be.
    if (renamed.GetName().empty())
        return Fail("set a name");
    if (keyPairs->IsNameUsed(renamed, index))
        return Fail("a key pair called " + renamed.GetName() + " exists already");
    return SaveResult(keyPairs->SetAt(index, renamed), *keyPairs);
}
