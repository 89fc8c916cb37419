/*
 * Describes every command of the program as one row of a table and dispatches to it. Each row
 * pairs a name with its run function, an optional check function, a map from option names to the
 * SCommandLine member each option fills, and the help texts. A caller looks a row up by name with
 * CommandNamed, fills an SCommandLine by its option rules, lets m_check vet the result, and then
 * RunCommand calls m_run. The checks share one convention: on failure they set error and return
 * false, and they report success by error staying empty.
 */
#include "cli/command_table.h"

#include "cli/commands.h"
#include "crypto/key_fingerprint.h"

#include <algorithm>

namespace {

// Shared by the details of encrypt and decrypt, so the two commands describe their output options
// in the same words.
const std::string kOutputOptions =
    "--output      names the output of the one FILE or CONTAINER.\n"
    "--output-dir  puts each output into DIR instead, under the name it would have had.\n"
    "--force       replaces outputs that exist.\n"
    "--quiet       shows no progress bar (there is one on stderr only when it is a terminal).\n"
    "\n"
    "With several files, one that fails is reported and the others go on; the exit status is\n"
    "then 1. Ctrl-C stops the file being worked on, leaves nothing of it and ends the command.\n";

// Appended to the details of encrypt, dest add and dest rename, each of which compares a fetched
// key against --fingerprint and the known keys.
const std::string kFingerprintOption =
    "--fingerprint the key must have this fingerprint (either form \"pellmar fingerprint\"\n"
    "              shows), else nothing is done and the exit status is 3.\n"
    "\n"
    "The key of a URL is held against the one recorded for it in the known keys: the first\n"
    "is recorded, and one that changed stops the command with exit status 3, both\n"
    "fingerprints and what to do. A key matching --fingerprint is recorded as verified.\n";
// Paired with kInternetRules and used by both settings set and keys create; a new internet option
// belongs in both.
const std::string kInternetOptions =
    "--ftp            the FTP location public key files are uploaded to (ftp://...).\n"
    "--user           the FTP account; --anonymous logs in anonymously instead.\n"
    "--url            the web URL others fetch your public key file from.\n"
    "--password-file  the FTP password is the first line of FILE.\n"
    "--password-stdin the FTP password is the first line of standard input.\n";

// The options of encrypt and decrypt that say where the outputs go and how.
const OptionRules kOutputRules = {{"--output", {&SCommandLine::m_output}},
                                  {"--output-dir", {&SCommandLine::m_outputDir}},
                                  {"--force", {nullptr, &SCommandLine::m_bForce}},
                                  {"--quiet", {nullptr, &SCommandLine::m_bQuiet}}};

// The internet settings, which settings set changes and keys create stands in for.
const OptionRules kInternetRules = {
    {"--ftp", {nullptr, nullptr, &SCommandLine::m_ftp}},
    {"--user", {nullptr, nullptr, &SCommandLine::m_user}},
    {"--url", {nullptr, nullptr, &SCommandLine::m_url}},
    {"--anonymous", {nullptr, &SCommandLine::m_bAnonymous}},
    {"--no-anonymous", {nullptr, &SCommandLine::m_bNotAnonymous}},
    {"--password-file", {&SCommandLine::m_passwordFile}},
    {"--password-stdin", {nullptr, &SCommandLine::m_bPasswordStdin}}};

// The options of the destination changes that fetch the URL's key.
const OptionRules kDestinationRules = {{"--force", {nullptr, &SCommandLine::m_bForce}},
                                       {"--fingerprint", {&SCommandLine::m_fingerprint}}};

// rules with more of their own.
OptionRules With(OptionRules rules, const OptionRules& more)
{
    // std::map::insert leaves a key that rules already has untouched, so on a name clash the rule
    // passed first wins. For encrypt, the four output rules plus --to and --fingerprint give six
    // options.
    rules.insert(more.begin(), more.end());
    // rules was taken by value, so the shared constant passed in stays unchanged for the other
    // rows built from it.
    return rules;
}

// The internet settings' options say one thing each: the password comes from one place only.
bool CheckInternetOptions(const SCommandLine& command, std::string& error)
{
    // Both conflicts are tested before any other internet rule, so the caller sees the conflict
    // rather than a later, less specific error.
    if (command.m_bAnonymous && command.m_bNotAnonymous)
        error = "--anonymous and --no-anonymous cannot go together";
    else if (!command.m_passwordFile.empty() && command.m_bPasswordStdin)
        error = "--password-file and --password-stdin cannot go together";
    // Callers pass error in empty, because the result is read back from error rather than from a
    // local flag.
    return error.empty();
}

// settings set changes at least one setting.
bool CheckSettingsOptions(const SCommandLine& command, std::string& error)
{
    // Run first, so a conflicting pair is reported instead of "needs a setting".
    if (!CheckInternetOptions(command, error))
        return false;
    // The text settings are optionals, so a given but empty value counts as a change. For example,
    // --ftp= engages m_ftp with "" and passes this test, which lets an empty value clear a
    // setting.
    if (!command.m_ftp && !command.m_user && !command.m_url && !command.m_bAnonymous &&
        !command.m_bNotAnonymous && !command.GivesPassword())
        error = "settings set needs a setting to change";
    return error.empty();
}

// A fingerprint asked for is one in either form "pellmar fingerprint" shows.
bool CheckFingerprintOption(const SCommandLine& command, std::string& error)
{
    // An absent fingerprint passes; only a given one must parse.
    if (!command.m_fingerprint.empty() && !ParseFingerprint(command.m_fingerprint))
        error = "--fingerprint takes 64 hexadecimal digits or SHA256: and 43 base64 characters";
    return error.empty();
}

// Where the outputs of encrypt or decrypt go: one named output fits one file only.
bool CheckOutputs(const SCommandLine& command, std::string& error)
{
    // The conflict is tested first, so --output DIR with --output-dir gets this message even with
    // several files.
    if (!command.m_output.empty() && !command.m_outputDir.empty())
        error = "--output and --output-dir cannot go together";
    else if (!command.m_output.empty() && command.m_files.size() > 1)
        error = "--output names the output of one file; use --output-dir DIR for several";
    // One file with --output passes; two files with --output fail the else branch.
    return error.empty();
}

// keygen writes its pair only to the --out path; --public-out stays optional.
bool CheckKeyGen(const SCommandLine& command, std::string& error)
{
    if (command.m_keyPairOut.empty())
        error = "keygen needs --out KEYPAIR_FILE";
    else if (!command.m_files.empty())
        error = "keygen takes no file";
    return error.empty();
}

// Tests run in order and stop at the first failure: recipient, then files, then the fingerprint's
// form, then the outputs. CheckOutputs' own return value is dropped because it writes into error.
bool CheckEncrypt(const SCommandLine& command, std::string& error)
{
    if (command.m_recipient.empty())
        error = "encrypt needs --to RECIPIENT";
    else if (command.m_files.empty())
        error = "encrypt needs at least one FILE";
    else if (CheckFingerprintOption(command, error))
        CheckOutputs(command, error);
    // Reports whatever the chained checks left in error.
    return error.empty();
}

// decrypt has no recipient or fingerprint, so only the file count and the output options are
// checked.
bool CheckDecrypt(const SCommandLine& command, std::string& error)
{
    if (command.m_files.empty())
        error = "decrypt needs at least one CONTAINER";
    else
        CheckOutputs(command, error);
    return error.empty();
}

// inspect has no options, so the file count is all there is to check.
bool CheckInspect(const SCommandLine& command, std::string& error)
{
    if (command.m_files.empty())
        error = "inspect needs at least one FILE";
    return error.empty();
}

// fingerprint needs exactly one FILE, URL or NAME, since it shows one key.
bool CheckFingerprintSource(const SCommandLine& command, std::string& error)
{
    // Both zero words and two or more words give the same message.
    if (command.m_files.size() != 1)
        error = "fingerprint takes one FILE or URL";
    return error.empty();
}

// --version runs as a command of its own, so any trailing word lands in m_files and is refused
// here.
bool CheckVersion(const SCommandLine& command, std::string& error)
{
    if (!command.m_files.empty())
        error = "--version takes no argument";
    return error.empty();
}

bool CheckDestMove(const SCommandLine& command, std::string& error)
{
    // The direction is only tested when there are exactly two words. With "dest move A sideways",
    // m_files[1] is "sideways" and the message names it.
    if (command.m_files.size() == 2 && command.m_files[1] != "up" && command.m_files[1] != "down")
        error = "dest move takes up or down, not " + command.m_files[1];
    return error.empty();
}

// keys export writes either file alone or both, but at least one of them.
bool CheckKeysExport(const SCommandLine& command, std::string& error)
{
    // The first branch already caught both paths being empty, so an equal pair here is the same
    // non-empty path given twice.
    if (command.m_keyPairOut.empty() && command.m_publicKeyOut.empty())
        error = "keys export needs --out FILE.exp or --public-out FILE.key";
    else if (command.m_keyPairOut == command.m_publicKeyOut)
        error = "--out and --public-out must name different files";
    return error.empty();
}

} // namespace

// Each row lists its fields in SCommandSpec order: name, run function, check function (nullptr
// when the option rules suffice), option rules, synopsis, summary, details, and for two-word
// commands the words. A synopsis continuation line is indented by the length of the command's
// first word plus a space, for example 8 spaces under "encrypt " and 13 under "settings set ".
const std::vector<SCommandSpec>& Commands()
{
    // A function-local static is built once, on the first call. Every later call, and every
    // pointer CommandNamed returns, refers to that same vector, which is never changed afterwards.
    static const std::vector<SCommandSpec> commands {
        {"keygen",
         RunKeyGen,
         CheckKeyGen,
         {{"--out", {&SCommandLine::m_keyPairOut}},
          {"--public-out", {&SCommandLine::m_publicKeyOut}}},
         "keygen --out KEYPAIR_FILE [--public-out PUBLIC_KEY_FILE]",
         "writes a new RSA-2048 key pair file (and its public key file);\n"
         "never replaces a file.\n",
         ""},
        {"encrypt", RunEncrypt, CheckEncrypt,
         With(kOutputRules, {{"--to", {&SCommandLine::m_recipient}},
                             {"--fingerprint", {&SCommandLine::m_fingerprint}}}),
         "encrypt --to RECIPIENT [--fingerprint FP] [--output OUT | --output-dir DIR]\n"
         "        [--force] [--quiet] FILE...",
         "encrypts each FILE for RECIPIENT, a public key file or its\n"
         "http/https URL, into FILE with its extension replaced by \".enp\".\n"
         "RECIPIENT may also be one of your destinations by its name: a value\n"
         "with :// is a URL, one with a / a file (./NAME here), else a\n"
         "destination. Keys below 2048 bits or with a weak exponent are refused.\n",
         kFingerprintOption + "\n" + kOutputOptions},
        {"decrypt", RunDecrypt, CheckDecrypt,
         With(kOutputRules, {{"--key", {&SCommandLine::m_keyPairFile}}}),
         "decrypt [--key KEYPAIR_FILE] [--output OUT | --output-dir DIR] [--force]\n"
         "        [--quiet] CONTAINER...",
         "decrypts each CONTAINER with KEYPAIR_FILE (a key pair file or\n"
         "\".exp\" export), or else with your own key pairs, into the file's\n"
         "original name in this folder.\n",
         kOutputOptions},
        {"inspect",
         RunInspect,
         CheckInspect,
         {},
         "inspect FILE...",
         "tells what each FILE holds without any key: a container (source\n"
         "name, time, key GUID, chunks, data size), a key pair file (key\n"
         "GUID, creation time, key size, fingerprint) or a public key file\n"
         "(key GUID, key size, fingerprint). A file that is none of these\n"
         "fails with the reason.\n",
         ""},
        {"fingerprint",
         RunFingerprint,
         CheckFingerprintSource,
         {},
         "fingerprint FILE|URL|NAME",
         "shows the key GUID and the fingerprint of a public key file, a\n"
         "key pair file, a URL serving a public key file or a destination's\n"
         "key, to compare with the key's owner; a key too weak to protect\n"
         "anything is shown with a warning. A value with :// is a URL, one\n"
         "with a / a file (./NAME here), else a destination.\n",
         ""},
        {"dest list",
         RunDestList,
         nullptr,
         {},
         "dest list",
         "lists your destinations, in their order: name, a tab, URL.\n",
         ""},
        {"dest add", RunDestAdd, CheckFingerprintOption, kDestinationRules,
         "dest add [--force] [--fingerprint FP] NAME URL",
         "adds a destination after the window's checks: name set and\n"
         "unused, URL http:// or https:// and unused, a public key at URL,\n"
         "held against the known keys as encrypt holds it.\n",
         "--force       adds it although URL gives no public key file now.\n" + kFingerprintOption,
         "NAME URL"},
        {"dest remove",
         RunDestRemove,
         nullptr,
         {},
         "dest remove NAME",
         "removes a destination.\n",
         "",
         "NAME"},
        {"dest rename", RunDestRename, CheckFingerprintOption, kDestinationRules,
         "dest rename [--force] [--fingerprint FP] NAME NEWNAME",
         "renames a destination, with the checks of dest add.\n",
         "--force       renames it although its URL gives no public key file now.\n" +
             kFingerprintOption,
         "NAME NEWNAME"},
        {"dest move",
         RunDestMove,
         CheckDestMove,
         {},
         "dest move NAME up|down",
         "moves a destination one place up or down in the list.\n",
         "",
         "NAME up|down"},
        {"settings show",
         RunSettingsShow,
         nullptr,
         {},
         "settings show",
         "shows the internet settings; the password only as set or not set.\n",
         ""},
        {"settings set", RunSettingsSet, CheckSettingsOptions, kInternetRules,
         "settings set [--ftp FTP_URL] [--user USER] [--anonymous | --no-anonymous]\n"
         "             [--url URL] [--password-file FILE | --password-stdin]",
         "changes the internet settings given, after the window's checks:\n"
         "an FTP location is ftp://, a web URL http:// or https://.\n",
         kInternetOptions +
             "An empty value (--ftp=) clears a setting. The password is never taken from the\n"
             "command line, where other users could read it.\n"},
        {"keys list",
         RunKeysList,
         nullptr,
         {},
         "keys list",
         "lists your key pairs: name, a tab, key GUID, a tab, creation time,\n"
         "a tab, fingerprint (SHA256: form).\n",
         ""},
        {"keys create", RunKeysCreate, CheckInternetOptions, kInternetRules,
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
        {"keys import",
         RunKeysImport,
         nullptr,
         {{"--name", {&SCommandLine::m_name}}},
         "keys import [--name NAME] FILE",
         "imports the key pair export FILE (\".exp\") as one of your key\n"
         "pairs, after the window's checks.\n",
         "--name  the name it gets; else FILE's name without its extension.\n",
         "FILE"},
        {"keys export",
         RunKeysExport,
         CheckKeysExport,
         {{"--out", {&SCommandLine::m_keyPairOut}},
          {"--public-out", {&SCommandLine::m_publicKeyOut}},
          {"--force", {nullptr, &SCommandLine::m_bForce}}},
         "keys export [--out FILE.exp] [--public-out FILE.key] [--force] NAME",
         "writes key pair NAME's export file, or its public key file, or both.\n",
         "--out         the key pair export file (it holds the private key).\n"
         "--public-out  the public key file, for others to encrypt for you.\n"
         "--force       replaces files that exist.\n",
         "NAME"},
        {"keys delete",
         RunKeysDelete,
         nullptr,
         {{"--yes", {nullptr, &SCommandLine::m_bYes}}},
         "keys delete [--yes] NAME",
         "deletes key pair NAME and its key pair file, after asking on a\n"
         "terminal; files encrypted for it can no longer be decrypted.\n",
         "--yes  deletes without asking (needed where no one can answer).\n",
         "NAME"},
        {"keys rename",
         RunKeysRename,
         nullptr,
         {},
         "keys rename NAME NEWNAME",
         "renames key pair NAME.\n",
         "",
         "NAME NEWNAME"},
        {"known list",
         RunKnownList,
         nullptr,
         {},
         "known list",
         "lists the keys recorded for destination URLs: URL, a tab, key GUID,\n"
         "a tab, fingerprint, a tab, first seen, a tab, verified or not\n"
         "verified.\n",
         ""},
        {"known verify",
         RunKnownVerify,
         CheckFingerprintOption,
         {{"--fingerprint", {&SCommandLine::m_fingerprint}}},
         "known verify [--fingerprint FP] URL|NAME",
         "marks the key recorded for URL (or destination NAME's URL) as\n"
         "verified: you compared its fingerprint with its owner.\n",
         "--fingerprint the recorded key must have this fingerprint (either form \"pellmar\n"
         "              fingerprint\" shows), else nothing is marked and the exit status is 3.\n",
         "URL|NAME"},
        {"known forget",
         RunKnownForget,
         nullptr,
         {},
         "known forget URL|NAME",
         "forgets the key recorded for URL (or destination NAME's URL): the\n"
         "next encryption for it records the key it then finds.\n",
         "",
         "URL|NAME"},
        {"help",
         RunHelp,
         nullptr,
         {},
         "help [COMMAND]",
         "shows how to call every command, or how to call COMMAND and\n"
         "what its options do (as COMMAND --help does).\n",
         ""},
        {"--version",
         RunVersion,
         CheckVersion,
         {},
         "--version",
         "shows the program's version.\n",
         ""},
    };
    // The vector's order is the order the usage lists the commands in, so a new row's position
    // decides where its help appears.
    return commands;
}

// Names of two-word commands include their single space, for example "dest add", so a caller must
// join the two words exactly that way.
const SCommandSpec* CommandNamed(const std::string& name)
{
    const std::vector<SCommandSpec>& commands = Commands();
    // Linear search from the start; the first row with an equal name is returned.
    auto found = std::find_if(commands.begin(), commands.end(),
                              [&name](const SCommandSpec& spec) { return spec.m_name == name; });
    // The pointer points into the static vector and stays valid for the rest of the program.
    return found == commands.end() ? nullptr : &*found;
}

// Precondition: command.m_command names a row of the table, since the lookup's result is
// dereferenced without a test for null. Returns the exit status of that row's run function.
int RunCommand(const SCommandLine& command)
{
    // Only the run function is called here; the option parsing and the m_check call are expected
    // to have happened before this point.
    return CommandNamed(command.m_command)->m_run(command);
}
