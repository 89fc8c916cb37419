/*
 * Tests for ParseCommandLine and the usage texts: they check which SCommandLine fields each
 * command fills, how requests for help are read, and the exact error message for each refused
 * line. Parsed wraps the parser for the cases expected to succeed. The usage test ties each
 * command's own text to the general UsageText, so the two cannot drift apart unnoticed.
 */
#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace {

using Arguments = std::vector<std::string>;

// Parses a line expected to be valid. On failure the EXPECT records the parser's error, and a
// default SCommandLine is returned so the test keeps running and reports field mismatches instead
// of aborting.
SCommandLine Parsed(const Arguments& arguments)
{
    std::string error;
    std::optional<SCommandLine> command = ParseCommandLine(arguments, error);
    EXPECT_TRUE(command) << error;
    return command.value_or(SCommandLine {});
}

TEST(ParseCommandLine, ReadsEachCommandsOptionsInEitherForm)
{
    // Options take their value either after "=" or as the next argument; this line uses one form
    // for each option.
    const SCommandLine keygen = Parsed({"keygen", "--out=me.key", "--public-out", "me.pub"});
    EXPECT_EQ(keygen.m_command, "keygen");
    EXPECT_EQ(keygen.m_keyPairOut, "me.key");
    EXPECT_EQ(keygen.m_publicKeyOut, "me.pub");

    // After "--" no argument is read as an option, so "-odd name" becomes a file. --force is a
    // bare flag and consumes no value.
    const SCommandLine encrypt =
        Parsed({"encrypt", "--force", "--to", "bob.pub", "--", "-odd name"});
    EXPECT_EQ(encrypt.m_command, "encrypt");
    EXPECT_EQ(encrypt.m_recipient, "bob.pub");
    EXPECT_TRUE(encrypt.m_bForce);
    EXPECT_EQ(encrypt.m_files, Arguments {"-odd name"});

    // An option may come after the files. Flags that are not given stay false.
    const SCommandLine decrypt = Parsed({"decrypt", "in.enp", "--output", "out.txt"});
    EXPECT_EQ(decrypt.m_command, "decrypt");
    EXPECT_EQ(decrypt.m_output, "out.txt");
    EXPECT_FALSE(decrypt.m_bForce);
    EXPECT_FALSE(decrypt.m_bQuiet);
    EXPECT_EQ(decrypt.m_files, Arguments {"in.enp"});

    // Files around options are collected in the order given: "a.doc", then "b.doc".
    const SCommandLine several =
        Parsed({"encrypt", "--to=bob.pub", "a.doc", "--quiet", "--output-dir", "out", "b.doc"});
    EXPECT_EQ(several.m_outputDir, "out");
    EXPECT_TRUE(several.m_bQuiet);
    EXPECT_EQ(several.m_files, (Arguments {"a.doc", "b.doc"}));
    EXPECT_EQ(Parsed({"decrypt", "--output-dir=out", "a.enp", "b.enp"}).m_files,
              (Arguments {"a.enp", "b.enp"}));

    EXPECT_EQ(Parsed({"inspect", "a.enp", "b.key"}).m_files, (Arguments {"a.enp", "b.key"}));
    const SCommandLine checked =
        Parsed({"encrypt", "--to", "r", "--fingerprint",
                "sha256:Bw8XHycvNz9HT1dfZ293f4ePl5+nr7e/x8/X3+fv9/8", "f"});
    EXPECT_EQ(checked.m_fingerprint, "sha256:Bw8XHycvNz9HT1dfZ293f4ePl5+nr7e/x8/X3+fv9/8");
    // The argument is only stored here; parsing does not fetch the URL.
    EXPECT_EQ(Parsed({"fingerprint", "https://example.org/a.pub"}).m_command, "fingerprint");
    // --version stands on its own and becomes the command itself.
    EXPECT_EQ(Parsed({"--version"}).m_command, "--version");
}

TEST(ParseCommandLine, AsksForTheUsageOfAllCommandsOrOfOne)
{
    // Each case pairs a line with the help topic expected; an empty topic means usage for all
    // commands.
    const std::pair<Arguments, std::string> cases[] = {
        {{"help"}, ""},
        {{"--help"}, ""},
        {{"-h"}, ""},
        {{"help", "encrypt"}, "encrypt"},
        {{"--help", "inspect"}, "inspect"},
        {{"encrypt", "--help"}, "encrypt"},
        // Asked for help, the rest of the line does not have to make sense.
        {{"decrypt", "--key", "k", "--bogus", "-h"}, "decrypt"},
        {{"keygen", "extra", "--help"}, "keygen"},
        {{"help", "help"}, "help"},
        {{"help", "--version"}, "--version"},
    };
    for (const auto& [arguments, topic] : cases) {
        const SCommandLine help = Parsed(arguments);
        EXPECT_EQ(help.m_command, "help") << testing::PrintToString(arguments);
        EXPECT_EQ(help.m_helpTopic, topic) << testing::PrintToString(arguments);
        // An empty topic names no command, so keygen's text is checked instead. Cases such as
        // "--version" show that a topic outside the command list also has usage text.
        EXPECT_FALSE(CommandUsageText(topic.empty() ? "keygen" : topic).empty());
    }
    // After "--" a "--help" is a file name.
    EXPECT_EQ(Parsed({"inspect", "--", "--help"}).m_files, Arguments {"--help"});
}

TEST(CommandUsageText, StartsWithTheCommandsSynopsisAndFitsTheUsage)
{
    const std::string usage = UsageText();
    for (const char* name : {"keygen", "encrypt", "decrypt", "inspect", "fingerprint", "help"}) {
        const std::string text = CommandUsageText(name);
        // The synopsis is the first line of the command's text.
        const std::string synopsis = text.substr(0, text.find('\n'));
        // rfind with start 0 only matches at the beginning, so this checks that the synopsis
        // starts with "usage: pellmar NAME".
        EXPECT_EQ(synopsis.rfind(std::string("usage: pellmar ") + name, 0), 0u) << text;
        // substr(7) drops "usage: " (7 characters), so "pellmar NAME ..." must appear word for
        // word in the general usage.
        EXPECT_NE(usage.find(synopsis.substr(7)), std::string::npos) << synopsis;
    }
    // An unknown command gets an empty text rather than an error.
    EXPECT_EQ(CommandUsageText("shred"), "");
}

TEST(ParseCommandLine, RefusesWhatMakesNoCommand)
{
    // Messages are compared exactly, so changing their wording means changing these cases. Some
    // cases fix which check comes first: in "--output-dir f" the "f" is taken as the folder, which
    // leaves no FILE; "--out=" counts as having no value; and "known forget" refuses
    // --fingerprint, which "known verify" accepts.
    const std::pair<Arguments, std::string> cases[] = {
        {{}, "a command is needed"},
        {{"shred"}, "unknown command shred"},
        {{"help", "shred"}, "unknown command shred"},
        {{"help", "encrypt", "decrypt"}, "help takes one COMMAND"},
        {{"--version", "x"}, "--version takes no argument"},
        {{"inspect"}, "inspect needs at least one FILE"},
        {{"inspect", "--force", "a"}, "unknown option --force"},
        {{"keygen"}, "keygen needs --out KEYPAIR_FILE"},
        {{"keygen", "--out"}, "--out needs a value"},
        {{"keygen", "--out="}, "--out needs a value"},
        {{"keygen", "--out", "k", "extra"}, "keygen takes no file"},
        {{"keygen", "--out", "k", "--force"}, "unknown option --force"},
        {{"encrypt", "f"}, "encrypt needs --to RECIPIENT"},
        {{"encrypt", "--to", "r"}, "encrypt needs at least one FILE"},
        {{"encrypt", "--to", "r", "--output", "o", "a", "b"},
         "--output names the output of one file; use --output-dir DIR for several"},
        {{"encrypt", "--to", "r", "--force=yes", "f"}, "--force takes no value"},
        {{"encrypt", "--to", "r", "--quiet=no", "f"}, "--quiet takes no value"},
        {{"encrypt", "--to", "r", "--output-dir", "f"}, "encrypt needs at least one FILE"},
        {{"encrypt", "--to", "r", "--fingerprint", "SHA256:abc", "f"},
         "--fingerprint takes 64 hexadecimal digits or SHA256: and 43 base64 characters"},
        {{"fingerprint"}, "fingerprint takes one FILE or URL"},
        {{"fingerprint", "a.pub", "b.pub"}, "fingerprint takes one FILE or URL"},
        {{"decrypt"}, "decrypt needs at least one CONTAINER"},
        {{"decrypt", "--output", "o", "a", "b"},
         "--output names the output of one file; use --output-dir DIR for several"},
        {{"decrypt", "--output", "o", "--output-dir", "d", "c"},
         "--output and --output-dir cannot go together"},
        {{"decrypt", "--output-dir=", "c"}, "--output-dir needs a value"},
        {{"decrypt", "--to", "r", "c"}, "unknown option --to"},
        {{"dest", "add", "--fingerprint", "0123", "Bob", "http://h/b.pub"},
         "--fingerprint takes 64 hexadecimal digits or SHA256: and 43 base64 characters"},
        {{"known"}, "known needs a command: see pellmar help known"},
        {{"known", "list", "Bob"}, "known list takes no argument"},
        {{"known", "verify"}, "known verify needs URL|NAME"},
        {{"known", "verify", "--fingerprint", "SHA256:abc", "Bob"},
         "--fingerprint takes 64 hexadecimal digits or SHA256: and 43 base64 characters"},
        {{"known", "forget", "--fingerprint", std::string(64, 'a'), "Bob"},
         "unknown option --fingerprint"},
        {{"known", "forget", "Bob", "Carol"}, "known forget needs URL|NAME"},
    };
    for (const auto& [arguments, expected] : cases) {
        std::string error;
        // A failed parse yields an empty optional, which converts to false, and it must always set
        // the error text.
        EXPECT_FALSE(ParseCommandLine(arguments, error)) << testing::PrintToString(arguments);
        EXPECT_EQ(error, expected) << testing::PrintToString(arguments);
    }
}

} // namespace
