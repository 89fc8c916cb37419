#pragma once

#include <optional>
#include <string>
#include <vector>

// What the user asked the `pellmar` command to do.
struct SCommandLine {
    std::string m_command = "help"; // its name, as its usage gives it ("keygen", "dest add")
    std::string m_helpTopic;        // help: the command whose usage is asked for; empty for all
    std::string m_keyPairOut;       // keygen/keys export --out
    std::string m_publicKeyOut;     // keygen/keys export --public-out
    std::string m_recipient;        // encrypt --to
    std::string m_fingerprint;      // encrypt/dest add/dest rename/known verify --fingerprint
    std::string m_keyPairFile;      // decrypt --key
    std::string m_output;           // encrypt/decrypt --output (one file only)
    std::string m_outputDir;        // encrypt/decrypt --output-dir
    bool m_bForce = false;          // encrypt/decrypt/dest/keys export --force
    bool m_bQuiet = false;          // encrypt/decrypt --quiet: no progress bar
    // settings set, keys create: a location, account or URL given (perhaps empty, to clear it);
    // nothing when the setting stays as it is.
    std::optional<std::string> m_ftp;  // --ftp
    std::optional<std::string> m_user; // --user
    std::optional<std::string> m_url;  // --url
    bool m_bAnonymous = false;         // --anonymous
    bool m_bNotAnonymous = false;      // --no-anonymous
    std::string m_passwordFile;        // --password-file: the password is the file's first line
    bool m_bPasswordStdin = false;     // --password-stdin: the first line of standard input
    std::string m_name;                // keys import --name
    bool m_bYes = false;               // keys delete --yes: no question asked
    // The words after the command: files, or names and URLs.
    std::vector<std::string> m_files;

    // A password is to be read (ReadPassword).
    bool GivesPassword() const { return !m_passwordFile.empty() || m_bPasswordStdin; }
};

// Reads the arguments after the program name. Nothing, with error set to what is wrong, when they
// make no valid command. "help COMMAND" and "COMMAND --help" (or -h) ask for that command's usage
// whatever else follows.
std::optional<SCommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                             std::string& error);

// How to call every command, for "pellmar help" and after a usage error.
std::string UsageText();
// How to call the command called topic and what its options do; empty when there is none.
std::string CommandUsageText(const std::string& topic);
