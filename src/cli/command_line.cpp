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
    "              shows), else nothing is encrypted and the exit status is 3.\n"
    "\n"
    "The key of a URL is held against the one recorded for it in the known keys: the first\n"
    "is recorded, and one that changed stops the command with exit status 3, both\n"
    "fingerprints and what to do. A key matching --fingerprint is recorded as verified.\n"
    "\n";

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
         "http/https URL, into FILE with its extension replaced by \".enp\".\n",
         kFingerprintOption + kOutputOptions},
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
        {"fingerprint", ECommand::Fingerprint, "fingerprint FILE|URL",
         "shows the key GUID and the fingerprint of a public key file, a\n"
         "key pair file or a URL serving a public key file, to compare\n"
         "with the key's owner.\n",
         ""},
        {"help", ECommand::Help, "help [COMMAND]",
         "shows how to call every command, or how to call COMMAND and\n"
         "what its options do (as COMMAND --help does).\n",
         ""},
        {"--version", ECommand::Version, "--version", "shows the program's version.\n", ""},
    };
    return commands;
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

// An option sets a text (--name VALUE) or a flag (--name); one of the two members is set.
struct SOptionRule {
    std::string SCommandLine::*m_value = nullptr;
    bool SCommandLine::*m_flag = nullptr;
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
    case ECommand::Help:
    case ECommand::Version:
    case ECommand::Inspect:
    case ECommand::Fingerprint:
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
    if (equals != std::string::npos) {
        command.*rule->second.m_value = argument.substr(equals + 1);
    } else if (next < arguments.size()) {
        command.*rule->second.m_value = arguments[next++];
    } else {
        error = name + " needs a value";
        return false;
    }
    if ((command.*rule->second.m_value).empty()) {
        error = name + " needs a value";
        return false;
    }
    return true;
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
        else if (!command.m_fingerprint.empty() && !ParseFingerprint(command.m_fingerprint))
            error = "--fingerprint takes 64 hexadecimal digits or SHA256: and 43 base64 "
                    "characters";
        else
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
    case ECommand::Help:
        break;
    }
    return error.empty();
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
        if (!CommandNamed(topic[0])) {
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
    const SCommandSpec* spec = CommandNamed(arguments[0]);
    if (!spec) {
        error = "unknown command " + arguments[0];
        return std::nullopt;
    }
    if (HasHelpOption(arguments))
        return HelpAsked({spec->m_name}, error);
    SCommandLine command;
    command.m_command = spec->m_command;
    const OptionRules rules = RulesFor(command.m_command);
    bool optionsEnded = false;
    for (std::size_t next = 1; next < arguments.size();) {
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
    if (!CheckComplete(command, error))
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
                  "one recorded or asked for.\n";
}

std::string CommandUsageText(const std::string& topic)
{
    const SCommandSpec* spec = CommandNamed(topic);
    if (!spec)
        return {};
    std::string text = kUsagePrefix + Indented(spec->m_synopsis, kUsagePrefix.size()) + "\n\n" +
                       SummaryLine(*spec);
    if (!spec->m_details.empty())
        text += spec->m_details;
    return text;
}
