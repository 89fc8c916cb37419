#include "cli/command_line.h"
#include "cli/command_support.h"
#include "cli/commands.h"
#include "crypto/openssl_providers.h"
#include "net/curl_library.h"
#include "util/secret_memory.h"
#include "version.h"

#include <iostream>

namespace {

int Run(const SCommandLine& command)
{
    switch (command.m_command) {
    case ECommand::KeyGen:
        return RunKeyGen(command);
    case ECommand::Encrypt:
        return RunEncrypt(command);
    case ECommand::Decrypt:
        return RunDecrypt(command);
    case ECommand::Inspect:
        return RunInspect(command);
    case ECommand::Fingerprint:
        return RunFingerprint(command);
    case ECommand::DestList:
        return RunDestList(command);
    case ECommand::DestAdd:
        return RunDestAdd(command);
    case ECommand::DestRemove:
        return RunDestRemove(command);
    case ECommand::DestRename:
        return RunDestRename(command);
    case ECommand::DestMove:
        return RunDestMove(command);
    case ECommand::SettingsShow:
        return RunSettingsShow(command);
    case ECommand::SettingsSet:
        return RunSettingsSet(command);
    case ECommand::KeysList:
        return RunKeysList(command);
    case ECommand::KeysCreate:
        return RunKeysCreate(command);
    case ECommand::KeysImport:
        return RunKeysImport(command);
    case ECommand::KeysExport:
        return RunKeysExport(command);
    case ECommand::KeysDelete:
        return RunKeysDelete(command);
    case ECommand::KeysRename:
        return RunKeysRename(command);
    case ECommand::KnownList:
        return RunKnownList(command);
    case ECommand::KnownVerify:
        return RunKnownVerify(command);
    case ECommand::KnownForget:
        return RunKnownForget(command);
    case ECommand::Version:
        std::cout << "pellmar " << kPellmarVersion << "\n";
        return kExitSuccess;
    case ECommand::Help:
        break;
    }
    std::cout << (command.m_helpTopic.empty() ? UsageText()
                                              : CommandUsageText(command.m_helpTopic));
    return kExitSuccess;
}

} // namespace

int main(int argc, char** argv)
{
    static_cast<void>(KeepMemoryPrivate());
    const CCurlLibrary curl;
    if (!curl.IsReady())
        return Fail("the transfer library (libcurl) cannot be set up");
    // The stored FTP password needs OpenSSL's legacy provider for the whole run.
    const COpenSslProviders providers;
    if (!providers.IsReady())
        return Fail(providers.GetError());
    std::string error;
    const std::optional<SCommandLine> command =
        ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!command) {
        std::cerr << "pellmar: " << error << "\n" << UsageText();
        return kExitUsage;
    }
    return Run(*command);
}
