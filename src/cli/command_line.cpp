#include "cli/command_line.h"

#include "crypto/key_fingerprint.h"

#include <algorithm>
#include <map>

namespace {

// One command of the `pellmar` program and how it is explained. The synopsis follows "pellmar ";
// its further lines are indented to stand under its first word.
struct SCommandSpec {
    std::string m_name;
    ECommand m_command;
    std::string m_synopsis;
    std::string m_summary;
    std::string m_details;
    // The words a command of two words takes, as its synopsis names them ("NAME URL").
    std::string m_words {};
};

const std::string kOutputOptions =
    "--output      names the output of the one FILE or CONTAINER.\n"
    "--output-dir  puts each output into DIR instead, under the name it would have had.\n"
    "--force       replaces outputs that exist.\n"
    "--quiet       shows no progress bar (there is one on stderr only when it is a terminal).\n"
    "\n"
    "With several files, one that fails is reported and the others go on; the exit status is\n"
    "then 1. Ctrl-C stops the file being worked on, leaves nothing of it and ends the command.\n";

const std::string kFingerprintOption =
    "--fingerprint the key must have this fingerprint (either form \"pellmar fingerprint\"\n"
    "              shows), else nothing is done and the exit status is 3.\n"
    "\n"
    "The key of a URL is held against the one recorded for it in the known keys: the first\n"
    "is recorded, and one that changed stops the command with exit status 3, both\n"
    "fingerprints and what to do. A key matching --fingerprint is recorded as verified.\n";
const std::string kInternetOptions =
    "--ftp            the FTP location public key files are uploaded to (ftp://...).\n"
    "--user           the FTP account; --anonymous logs in anonymously instead.\n"
    "--url            the web URL others fetch your public key file from.\n"
    "--password-file  the FTP password is the first line of FILE.\n"
    "--password-stdin the FTP password is the first line of standard input.\n";

const std::vector<SCommandSpec>& Commands()
{
    static const std::vector<SCommandSpec> commands {
        {"keygen", ECommand::KeyGen, "keygen --out KEYPAIR_FILE [--public-out PUBLIC_KEY_FILE]",
         "writes a new RSA-2048 key pair file (and its public key file);\n"
         "never replaces a file.\n",
         ""},
        {"encrypt", ECommand::Encrypt,
         "encrypt --to RECIPIENT [--fingerprint FP] [--output OUT | --output-dir DIR]\n"
         "        [--force] [--quiet] FILE...",
         "encrypts each FILE for RECIPIENT, a public key file or its\n"
         "http/https URL, into FILE with its extension replaced by \".enp\".\n"
         "RECIPIENT may also be one of your destinations by its name: a value\n"
         "with :// is a URL, one with a / a file (./NAME here), else a\n"
         "destination. Keys below 2048 bits or with a weak exponent are refused.\n",
         kFingerprintOption + "\n" + kOutputOptions},
        {"decrypt", ECommand::Decrypt,
         "decrypt [--key KEYPAIR_FILE] [--output OUT | --output-dir DIR] [--force]\n"
         "        [--quiet] CONTAINER...",
         "decrypts each CONTAINER with KEYPAIR_FILE (a key pair file or\n"
         "\".exp\" export), or else with your own key pairs, into the file's\n"
         "original name in this folder.\n",
         kOutputOptions},
        {"inspect", ECommand::Inspect, "inspect FILE...",
         "tells what each FILE holds without any key: a container (source\n"
         "name, time, key GUID, chunks, data size), a key pair file (key\n"
         "GUID, creation time, key size, fingerprint) or a public key file\n"
         "(key GUID, key size, fingerprint). A file that is none of these\n"
         "fails with the reason.\n",
         ""},
        {"fingerprint", ECommand::Fingerprint, "fingerprint FILE|URL|NAME",
         "shows the key GUID and the fingerprint of a public key file, a\n"
         "key pair file, a URL serving a public key file or a destination's\n"
         "key, to compare with the key's owner; a key too weak to protect\n"
         "anything is shown with a warning. A value with :// is a URL, one\n"
         "with a / a file (./NAME here), else a destination.\n",
         ""},
        {"dest list", ECommand::DestList, "dest list",
         "lists your destinations, in their order: name, a tab, URL.\n", ""},
        {"dest add", ECommand::DestAdd, "dest add [--force] [--fingerprint FP] NAME URL",
         "adds a destination after the window's checks: name set and\n"
         "unused, URL http:// or https:// and unused, a public key at URL,\n"
         "held against the known keys as encrypt holds it.\n",
         "--force       adds it although URL gives no public key file now.\n" + kFingerprintOption,
         "NAME URL"},
        {"dest remove", ECommand::DestRemove, "dest remove NAME", "removes a destination.\n", "",
         "NAME"},
        {"dest rename", ECommand::DestRename,
         "dest rename [--force] [--fingerprint FP] NAME NEWNAME",
         "renames a destination, with the checks of dest add.\n",
         "--force       renames it although its URL gives no public key file now.\n" +
             kFingerprintOption,
         "NAME NEWNAME"},
        {"dest move", ECommand::DestMove, "dest move NAME up|down",
         "moves a destination one place up or down in the list.\n", "", "NAME up|down"},
        {"settings show", ECommand::SettingsShow, "settings show",
         "shows the internet settings; the password only as set or not set.\n", ""},
        {"settings set", ECommand::SettingsSet,
         "settings set [--ftp FTP_URL] [--user USER] [--anonymous | --no-anonymous]\n"
         "             [--url URL] [--password-file FILE | --password-stdin]",
         "changes the internet settings given, after the window's checks:\n"
         "an FTP location is ftp://, a web URL http:// or https://.\n",
         kInternetOptions +
             "An empty value (--ftp=) clears a setting. The password is never taken from the\n"
             "command line, where other users could read it.\n"},
        {"keys list", ECommand::KeysList, "keys list",
         "lists your key pairs: name, a tab, key GUID, a tab, creation time,\n"
         "a tab, fingerprint (SHA256: form).\n",
         ""},
        {"keys create", ECommand::KeysCreate,
         "keys create [--ftp FTP_URL] [--user USER] [--anonymous | --no-anonymous]\n"
         "            [--url URL] [--password-file FILE | --password-stdin] NAME",
         "creates key pair NAME as the window does: generates it, writes\n"
         "its key pair file and, with an FTP location, uploads its public\n"
         "key file, fetched back from the web URL and compared when there\n"
         "is one. A failed step leaves nothing of the attempt.\n",
         kInternetOptions +
             "They stand in for the internet settings (pellmar settings show) for this\n"
             "creation only; an empty value (--url=) leaves its step out. The password is\n"
             "never taken from the command line, where other users could read it.\n"
             "\n"
             "Each step goes to stderr; the key GUID, the key pair file and the URL\n"
             "the public key is published at go to stdout.\n",
         "NAME"},
        {"keys import", ECommand::KeysImport, "keys import [--name NAME] FILE",
         "imports the key pair export FILE (\".exp\") as one of your key\n"
         "pairs, after the window's checks.\n",
         "--name  the name it gets; else FILE's name without its extension.\n", "FILE"},
        {"keys export", ECommand::KeysExport,
         "keys export [--out FILE.exp] [--public-out FILE.key] [--force] NAME",
         "writes key pair NAME's export file, or its public key file, or both.\n",
         "--out         the key pair export file (it holds the private key).\n"
         "--public-out  the public key file, for others to encrypt for you.\n"
         "--force       replaces files that exist.\n",
         "NAME"},
        {"keys delete", ECommand::KeysDelete, "keys delete [--yes] NAME",
         "deletes key pair NAME and its key pair file, after asking on a\n"
         "terminal; files encrypted for it can no longer be decrypted.\n",
         "--yes  deletes without asking (needed where no one can answer).\n", "NAME"},
        {"keys rename", ECommand::KeysRename, "keys rename NAME NEWNAME",
         "renames key pair NAME.\n", "", "NAME NEWNAME"},
        {"known list", ECommand::KnownList, "known list",
         "lists the keys recorded for destination URLs: URL, a tab, key GUID,\n"
         "a tab, fingerprint, a tab, first seen, a tab, verified or not\n"
         "verified.\n",
         ""},
        {"known verify", ECommand::KnownVerify, "known verify [--fingerprint FP] URL|NAME",
         "marks the key recorded for URL (or destination NAME's URL) as\n"
         "verified: you compared its fingerprint with its owner.\n",
         "--fingerprint the recorded key must have this fingerprint (either form \"pellmar\n"
         "              fingerprint\" shows), else nothing is marked and the exit status is 3.\n",
         "URL|NAME"},
        {"known forget", ECommand::KnownForget, "known forget URL|NAME",
         "forgets the key recorded for URL (or destination NAME's URL): the\n"
         "next encryption for it records the key it then finds.\n",
         "", "URL|NAME"},
        {"help", ECommand::Help, "help [COMMAND]",
         "shows how to call every command, or how to call COMMAND and\n"
         "what its options do (as COMMAND --help does).\n",
         ""},
        {"--version", ECommand::Version, "--version", "shows the program's version.\n", ""},
    };
    return commands;
}

// True when name is the first word of commands of two words ("dest").
bool IsGroupName(const std::string& name)
{
    const std::vector<SCommandSpec>& commands = Commands();
    return std::any_of(commands.begin(), commands.end(), [&name](const SCommandSpec& spec) {
        return spec.m_name.starts_with(name + " ");
    });
}

const SCommandSpec* CommandNamed(const std::string& name)
{
    const std::vector<SCommandSpec>& commands = Commands();
    auto found = std::find_if(commands.begin(), commands.end(),
                              [&name](const SCommandSpec& spec) { return spec.m_name == name; });
    return found == commands.end() ? nullptr : &*found;
}

// text with each line after the first indented by indent spaces.
std::string Indented(const std::string& text, std::size_t indent)
{
    std::string result;
    for (char c : text) {
        result += c;
        if (c == '\n')
            result.append(indent, ' ');
    }
    // No indent behind the last line end.
    if (!text.empty() && text.back() == '\n')
        result.resize(result.size() - indent);
    return result;
}

const std::string kUsagePrefix = "usage: pellmar ";
const std::string kMorePrefix = "       pellmar ";

// The summary behind the command's name, the names of all commands standing in one column.
std::string SummaryLine(const SCommandSpec& spec)
{
    std::size_t column = 0;
    for (const SCommandSpec& each : Commands())
        column = std::max(column, each.m_name.size() + 2);
    std::string line = spec.m_name;
    line.append(column - spec.m_name.size(), ' ');
    return line + Indented(spec.m_summary, column);
}

// An option sets a text (--name VALUE), a flag (--name) or a text that may be empty (--name=);
// one of the three members is set.
struct SOptionRule {
    std::string SCommandLine::*m_value = nullptr;
    bool SCommandLine::*m_flag = nullptr;
    std::optional<std::string> SCommandLine::*m_optional = nullptr;
};

using OptionRules = std::map<std::string, SOptionRule>;

OptionRules RulesFor(ECommand command)
{
    switch (command) {
    case ECommand::KeyGen:
        return {{"--out", {&SCommandLine::m_keyPairOut}},
                {"--public-out", {&SCommandLine::m_publicKeyOut}}};
    case ECommand::Encrypt:
        return {{"--to", {&SCommandLine::m_recipient}},
                {"--fingerprint", {&SCommandLine::m_fingerprint}},
                {"--output", {&SCommandLine::m_output}},
                {"--output-dir", {&SCommandLine::m_outputDir}},
                {"--force", {nullptr, &SCommandLine::m_bForce}},
                {"--quiet", {nullptr, &SCommandLine::m_bQuiet}}};
    case ECommand::Decrypt:
        return {{"--key", {&SCommandLine::m_keyPairFile}},
                {"--output", {&SCommandLine::m_output}},
                {"--output-dir", {&SCommandLine::m_outputDir}},
                {"--force", {nullptr, &SCommandLine::m_bForce}},
                {"--quiet", {nullptr, &SCommandLine::m_bQuiet}}};
    case ECommand::DestAdd:
    case ECommand::DestRename:
        return {{"--force", {nullptr, &SCommandLine::m_bForce}},
                {"--fingerprint", {&SCommandLine::m_fingerprint}}};
    case ECommand::KnownVerify:
        return {{"--fingerprint", {&SCommandLine::m_fingerprint}}};
    case ECommand::SettingsSet:
    case ECommand::KeysCreate:
        return {{"--ftp", {nullptr, nullptr, &SCommandLine::m_ftp}},
                {"--user", {nullptr, nullptr, &SCommandLine::m_user}},
                {"--url", {nullptr, nullptr, &SCommandLine::m_url}},
                {"--anonymous", {nullptr, &SCommandLine::m_bAnonymous}},
                {"--no-anonymous", {nullptr, &SCommandLine::m_bNotAnonymous}},
                {"--password-file", {&SCommandLine::m_passwordFile}},
                {"--password-stdin", {nullptr, &SCommandLine::m_bPasswordStdin}}};
    case ECommand::KeysImport:
        return {{"--name", {&SCommandLine::m_name}}};
    case ECommand::KeysExport:
        return {{"--out", {&SCommandLine::m_keyPairOut}},
                {"--public-out", {&SCommandLine::m_publicKeyOut}},
                {"--force", {nullptr, &SCommandLine::m_bForce}}};
    case ECommand::KeysDelete:
        return {{"--yes", {nullptr, &SCommandLine::m_bYes}}};
    case ECommand::KeysList:
    case ECommand::KeysRename:
    case ECommand::Help:
    case ECommand::Version:
    case ECommand::Inspect:
    case ECommand::Fingerprint:
    case ECommand::DestList:
    case ECommand::DestRemove:
    case ECommand::DestMove:
    case ECommand::SettingsShow:
    case ECommand::KnownList:
    case ECommand::KnownForget:
        break;
    }
    return {};
}

// Takes "--name value", "--name=value" or a flag at arguments[next]; advances next past it.
bool TakeOption(const OptionRules& rules, const std::vector<std::string>& arguments,
                std::size_t& next, SCommandLine& command, std::string& error)
{
    const std::string& argument = arguments[next++];
    const std::string::size_type equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    auto rule = rules.find(name);
    if (rule == rules.end()) {
        error = "unknown option " + name;
        return false;
    }
    if (rule->second.m_flag) {
        if (equals != std::string::npos) {
            error = name + " takes no value";
            return false;
        }
        command.*rule->second.m_flag = true;
        return true;
    }
    std::string value;
    if (equals != std::string::npos) {
        value = argument.substr(equals + 1);
    } else if (next < arguments.size()) {
        value = arguments[next++];
    } else {
        error = name + " needs a value";
        return false;
    }
    if (rule->second.m_optional) {
        command.*rule->second.m_optional = value;
        return true;
    }
    if (value.empty()) {
        error = name + " needs a value";
        return false;
    }
    command.*rule->second.m_value = value;
    return true;
}

// The internet settings' options say one thing each: the password comes from one place only.
bool CheckInternetOptions(const SCommandLine& command, std::string& error)
{
    if (command.m_bAnonymous && command.m_bNotAnonymous)
        error = "--anonymous and --no-anonymous cannot go together";
    else if (!command.m_passwordFile.empty() && command.m_bPasswordStdin)
        error = "--password-file and --password-stdin cannot go together";
    return error.empty();
}

// settings set changes at least one setting.
bool CheckSettingsOptions(const SCommandLine& command, std::string& error)
{
    if (!CheckInternetOptions(command, error))
        return false;
    if (!command.m_ftp && !command.m_user && !command.m_url && !command.m_bAnonymous &&
        !command.m_bNotAnonymous && !command.GivesPassword())
        error = "settings set needs a setting to change";
    return error.empty();
}

// A fingerprint asked for is one in either form "pellmar fingerprint" shows.
bool CheckFingerprintOption(const SCommandLine& command, std::string& error)
{
    if (!command.m_fingerprint.empty() && !ParseFingerprint(command.m_fingerprint))
        error = "--fingerprint takes 64 hexadecimal digits or SHA256: and 43 base64 characters";
    return error.empty();
}

// Where the outputs of encrypt or decrypt go: one named output fits one file only.
bool CheckOutputs(const SCommandLine& command, std::string& error)
{
    if (!command.m_output.empty() && !command.m_outputDir.empty())
        error = "--output and --output-dir cannot go together";
    else if (!command.m_output.empty() && command.m_files.size() > 1)
        error = "--output names the output of one file; use --output-dir DIR for several";
    return error.empty();
}

// The options each command cannot do without, and how many files it takes.
bool CheckComplete(const SCommandLine& command, std::string& error)
{
    switch (command.m_command) {
    case ECommand::KeyGen:
        if (command.m_keyPairOut.empty())
            error = "keygen needs --out KEYPAIR_FILE";
        else if (!command.m_files.empty())
            error = "keygen takes no file";
        break;
    case ECommand::Encrypt:
        if (command.m_recipient.empty())
            error = "encrypt needs --to RECIPIENT";
        else if (command.m_files.empty())
            error = "encrypt needs at least one FILE";
        else if (CheckFingerprintOption(command, error))
            CheckOutputs(command, error);
        break;
    case ECommand::Decrypt:
        if (command.m_files.empty())
            error = "decrypt needs at least one CONTAINER";
        else
            CheckOutputs(command, error);
        break;
    case ECommand::Inspect:
        if (command.m_files.empty())
            error = "inspect needs at least one FILE";
        break;
    case ECommand::Fingerprint:
        if (command.m_files.size() != 1)
            error = "fingerprint takes one FILE or URL";
        break;
    case ECommand::Version:
        if (!command.m_files.empty())
            error = "--version takes no argument";
        break;
    case ECommand::SettingsSet:
        CheckSettingsOptions(command, error);
        break;
    case ECommand::KeysCreate:
        CheckInternetOptions(command, error);
        break;
    case ECommand::DestMove:
        if (command.m_files.size() == 2 && command.m_files[1] != "up" &&
            command.m_files[1] != "down")
            error = "dest move takes up or down, not " + command.m_files[1];
        break;
    case ECommand::KeysExport:
        if (command.m_keyPairOut.empty() && command.m_publicKeyOut.empty())
            error = "keys export needs --out FILE.exp or --public-out FILE.key";
        else if (command.m_keyPairOut == command.m_publicKeyOut)
            error = "--out and --public-out must name different files";
        break;
    case ECommand::DestAdd:
    case ECommand::DestRename:
    case ECommand::KnownVerify:
        CheckFingerprintOption(command, error);
        break;
    case ECommand::KeysList:
    case ECommand::KeysImport:
    case ECommand::KeysDelete:
    case ECommand::KeysRename:
    case ECommand::Help:
    case ECommand::DestList:
    case ECommand::DestRemove:
    case ECommand::SettingsShow:
    case ECommand::KnownList:
    case ECommand::KnownForget:
        break;
    }
    return error.empty();
}

// Commands that take a fixed list of words (NAME URL), and how they are named in the error.
bool CheckWords(const SCommandSpec& spec, const SCommandLine& command, std::string& error)
{
    if (spec.m_words.empty() && spec.m_name.find(' ') == std::string::npos)
        return true;
    const std::size_t wanted =
        spec.m_words.empty() ? 0 : 1 + std::count(spec.m_words.begin(), spec.m_words.end(), ' ');
    if (command.m_files.size() == wanted)
        return true;
    error =
        wanted == 0 ? spec.m_name + " takes no argument" : spec.m_name + " needs " + spec.m_words;
    return false;
}

bool IsHelpOption(const std::string& argument)
{
    return argument == "--help" || argument == "-h";
}

// True when an option before "--" asks for help.
bool HasHelpOption(const std::vector<std::string>& arguments)
{
    auto end = std::find(arguments.begin(), arguments.end(), "--");
    return std::any_of(arguments.begin(), end, IsHelpOption);
}

// "help [COMMAND]": the usage of all commands or of the one named.
std::optional<SCommandLine> HelpAsked(const std::vector<std::string>& topic, std::string& error)
{
    SCommandLine command;
    if (topic.size() > 1) {
        error = "help takes one COMMAND";
        return std::nullopt;
    }
    if (!topic.empty()) {
        if (!CommandNamed(topic[0]) && !IsGroupName(topic[0])) {
            error = "unknown command " + topic[0];
            return std::nullopt;
        }
        command.m_helpTopic = topic[0];
    }
    return command;
}

} // namespace

std::optional<SCommandLine> ParseCommandLine(const std::vector<std::string>& arguments,
                                             std::string& error)
{
    error.clear();
    if (arguments.empty()) {
        error = "a command is needed";
        return std::nullopt;
    }
    if (arguments[0] == "help" || IsHelpOption(arguments[0])) {
        const std::vector<std::string> topic(arguments.begin() + 1, arguments.end());
        return HelpAsked(HasHelpOption(topic) ? std::vector<std::string> {"help"} : topic, error);
    }
    // A command of two words ("dest add") is named by the first two arguments.
    std::size_t words = 1;
    std::string name = arguments[0];
    if (IsGroupName(name)) {
        if (arguments.size() < 2) {
            error = name + " needs a command: see pellmar help " + name;
            return std::nullopt;
        }
        if (IsHelpOption(arguments[1]))
            return HelpAsked({name}, error);
        name += " " + arguments[1];
        words = 2;
    }
    const SCommandSpec* spec = CommandNamed(name);
    if (!spec) {
        error = "unknown command " + name;
        return std::nullopt;
    }
    if (HasHelpOption(arguments))
        return HelpAsked({spec->m_name}, error);
    SCommandLine command;
    command.m_command = spec->m_command;
    const OptionRules rules = RulesFor(command.m_command);
    bool optionsEnded = false;
    for (std::size_t next = words; next < arguments.size();) {
        const std::string& argument = arguments[next];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            ++next;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            if (!TakeOption(rules, arguments, next, command, error))
                return std::nullopt;
        } else {
            command.m_files.push_back(argument);
            ++next;
        }
    }
    if (!CheckWords(*spec, command, error) || !CheckComplete(command, error))
        return std::nullopt;
    return command;
}

std::string UsageText()
{
    std::string text;
    for (const SCommandSpec& spec : Commands())
        text += (text.empty() ? kUsagePrefix : kMorePrefix) +
                Indented(spec.m_synopsis, kUsagePrefix.size()) + "\n";
    text += "\n";
    for (const SCommandSpec& spec : Commands())
        text += SummaryLine(spec);
    return text + "\n"
                  "pellmar help COMMAND (or pellmar COMMAND --help) shows its options.\n"
                  "Exit status: 0 done, 1 failed, 2 wrong usage, 3 a key did not match the\n"
                  "one recorded or asked for, 75 another writer holds the data folder (the\n"
                  "window program or another command; try again once it has ended).\n";
}

std::string CommandUsageText(const std::string& topic)
{
    const SCommandSpec* spec = CommandNamed(topic);
    if (!spec && IsGroupName(topic)) {
        // Every command of the group, one after the other.
        std::string text;
        for (const SCommandSpec& each : Commands()) {
            if (each.m_name.starts_with(topic + " "))
                text += (text.empty() ? "" : "\n") + CommandUsageText(each.m_name);
        }
        return text;
    }
    if (!spec)
        return {};
    std::string text = kUsagePrefix + Indented(spec->m_synopsis, kUsagePrefix.size()) + "\n\n" +
                       SummaryLine(*spec);
    if (!spec->m_details.empty())
        text += spec->m_details;
    return text;
}
