/*
 * Sets the process up for the whole run, parses the arguments after the program name and runs the
 * command they name; a failed parse prints the reason and the usage text and exits with
 * kExitUsage.
 */
#include "cli/command_line.h"
#include "cli/command_support.h"
#include "cli/command_table.h"
#include "crypto/openssl_providers.h"
#include "net/curl_library.h"
#include "util/secret_memory.h"

#include <iostream>

int main(int argc, char** argv)
{
    static_cast<void>(KeepMemoryPrivate());
    // Held until main returns, so every command runs with the transfer library set up.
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
    return RunCommand(*command);
}
