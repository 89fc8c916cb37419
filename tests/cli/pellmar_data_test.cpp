// The `pellmar` commands that read and change the user's data folder, run as a user would, on a
// data folder of the test's own.
#include "config/destination_list.h"
#include "config/internet_setting.h"
#include "config/known_key_list.h"
#include "crypto/key_fingerprint.h"
#include "crypto/public_key.h"
#include "support/local_server.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using Words = std::vector<std::string>;

class PellmarDataTest : public ::testing::Test {
protected:
    // A key pair made once with `pellmar keygen`, its public key served by a local web server
    // beside a file that is no public key.
    static void SetUpTestSuite()
    {
        s_site = new CScratchFolder;
        const SProgramResult made =
            RunProgram(PELLMAR_PROGRAM, {"keygen", "--out", "bob.key", "--public-out", "bob.pub"},
                       s_site->Path(), {{"XDG_DATA_HOME", *s_site / "data"}});
        ASSERT_EQ(made.m_nExitStatus, 0) << made.m_err;
        WriteWholeFile(*s_site / "notes.txt", "no key in here\n");
        s_web = new CLocalServer("http_server.py",
                                 {"--root", s_site->Path(), "--log", *s_site / "web.log"});
    }
    static void TearDownTestSuite()
    {
        delete s_web;
        delete s_site;
    }

    static std::string Url(const std::string& name)
    {
        return "http://" + s_web->GetAddress() + "/" + name;
    }

    SProgramResult Pellmar(const Words& arguments)
    {
        // Its own runtime folder: a window program the machine runs elsewhere is not this test's.
        return RunProgram(PELLMAR_PROGRAM, arguments, m_scratch.Path(),
                          {{"XDG_DATA_HOME", m_scratch / "data"},
                           {"XDG_RUNTIME_DIR", RuntimeFolder()},
                           {"no_proxy", "*"}});
    }
    // Runs a shell line with the same environment; "$PELLMAR" is the program.
    SProgramResult Shell(const std::string& line)
    {
        return RunProgram("/bin/sh", {"-c", line}, m_scratch.Path(),
                          {{"XDG_DATA_HOME", m_scratch / "data"},
                           {"XDG_RUNTIME_DIR", RuntimeFolder()},
                           {"PELLMAR", PELLMAR_PROGRAM}});
    }
    std::string RuntimeFolder()
    {
        const std::string folder = m_scratch / "runtime";
        ::mkdir(folder.c_str(), 0700);
        return folder;
    }
    std::string DataFolder() const { return m_scratch / "data/Talvex/pellmar/"; }
    std::string DestConf() const { return ReadWholeFile(DataFolder() + "dest.conf"); }

    // The destinations as the window program's list loads them.
    std::vector<std::pair<std::string, std::string>> WindowDestinations() const
    {
        CDestinationList list;
        EXPECT_TRUE(list.LoadReadOnly(DataFolder()));
        std::vector<std::pair<std::string, std::string>> entries;
        for (int i = 0; i < list.GetCount(); ++i)
            entries.emplace_back(list.GetAt(i)->GetName(), list.GetAt(i)->GetUrl());
        return entries;
    }

    void Add(const std::string& name, const std::string& url)
    {
        const SProgramResult added = Pellmar({"dest", "add", name, url});
        ASSERT_EQ(added.m_nExitStatus, 0) << added.m_err;
    }

    CScratchFolder m_scratch;
    static CScratchFolder* s_site;
    static CLocalServer* s_web;
};

CScratchFolder* PellmarDataTest::s_site = nullptr;
CLocalServer* PellmarDataTest::s_web = nullptr;

TEST_F(PellmarDataTest, AddedDestinationsAppearInTheWindowProgramsList)
{
    EXPECT_EQ(Pellmar({"dest", "list"}).m_out, "");
    Add("Bob", Url("bob.pub"));
    Add("Bob at work", Url("bob.pub?work"));

    const SProgramResult listed = Pellmar({"dest", "list"});
    EXPECT_EQ(listed.m_nExitStatus, 0);
    EXPECT_EQ(listed.m_out,
              "Bob\t" + Url("bob.pub") + "\nBob at work\t" + Url("bob.pub?work") + "\n");
    using Entries = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(WindowDestinations(),
              (Entries {{"Bob", Url("bob.pub")}, {"Bob at work", Url("bob.pub?work")}}));
}

// Adding a destination fetches its key and records it as the first key seen at its URL, as the
// window's destination dialog does; a forced add of a URL that gives no key records nothing.
TEST_F(PellmarDataTest, AddedDestinationsKeyIsRecordedAsItsKnownKey)
{
    Add("Bob", Url("bob.pub"));
    ASSERT_EQ(Pellmar({"dest", "add", "--force", "Carol", Url("notes.txt")}).m_nExitStatus, 0);

    CKnownKeyList known;
    ASSERT_TRUE(known.LoadReadOnly(DataFolder()));
    ASSERT_EQ(known.GetCount(), 1);
    const CKnownKey* recorded = known.Find(Url("bob.pub"));
    ASSERT_NE(recorded, nullptr);
    const std::unique_ptr<CPublicKey> served = ReadPublicKeyFile(*s_site / "bob.pub");
    ASSERT_NE(served, nullptr);
    EXPECT_EQ(recorded->GetGuid(), served->GetGuid());
    EXPECT_EQ(recorded->GetFingerprint(), FingerprintOfKey(served->GetKey())->HexText());
    EXPECT_EQ(recorded->GetFirstSeen().size(), 17u);
    EXPECT_FALSE(recorded->IsVerified());
}

// The destination dialog's checks, in its order; each refusal leaves dest.conf as it was.
TEST_F(PellmarDataTest, RefusesWhatTheDestinationDialogRefuses)
{
    Add("Bob", Url("bob.pub"));
    const std::string before = DestConf();
    const struct {
        Words m_arguments;
        std::string m_error;
    } cases[] = {
        {{"dest", "add", "", Url("x.pub")}, "set a name"},
        {{"dest", "add", "Bob", "ftp://example.org/k.pub"},
         "a destination called Bob exists already"},
        {{"dest", "add", "Carol", "ftp://example.org/k.pub"},
         "ftp://example.org/k.pub is not an http:// or https:// URL"},
        {{"dest", "add", "Carol", Url("bob.pub")},
         "a destination with the URL " + Url("bob.pub") + " exists already"},
        {{"dest", "add", "Carol", "http://127.0.0.1:1/k.pub"},
         "http://127.0.0.1:1/k.pub could not be reached; add --force to go on anyway"},
        {{"dest", "add", "Carol", Url("notes.txt")},
         Url("notes.txt") + " gives no public key file; add --force to go on anyway"},
        {{"dest", "add", "Carol", Url("missing.pub")},
         Url("missing.pub") + " gives no public key file; add --force to go on anyway"},
        {{"dest", "remove", "Carol"}, "no destination is called Carol"},
        {{"dest", "rename", "Carol", "Dave"}, "no destination is called Carol"},
        {{"dest", "rename", "Bob", ""}, "set a name"},
        {{"dest", "move", "Bob", "up"}, "Bob is first in the list already"},
        {{"dest", "move", "Bob", "down"}, "Bob is last in the list already"},
    };
    for (const auto& [arguments, error] : cases) {
        const SProgramResult refused = Pellmar(arguments);
        EXPECT_EQ(refused.m_nExitStatus, 1) << error;
        EXPECT_EQ(refused.m_err, "pellmar: " + error + "\n");
        EXPECT_EQ(DestConf(), before) << error;
    }
}

TEST_F(PellmarDataTest, ForceAddsADestinationWhoseKeyCannotBeFetchedNow)
{
    ASSERT_EQ(
        Pellmar({"dest", "add", "--force", "Carol", "http://127.0.0.1:1/k.pub"}).m_nExitStatus, 0);
    ASSERT_EQ(Pellmar({"dest", "add", "Dave", Url("notes.txt"), "--force"}).m_nExitStatus, 0);
    // Forcing overrides only what the dialog lets the user override.
    EXPECT_EQ(Pellmar({"dest", "add", "--force", "Carol", Url("bob.pub")}).m_nExitStatus, 1);
    using Entries = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(WindowDestinations(),
              (Entries {{"Carol", "http://127.0.0.1:1/k.pub"}, {"Dave", Url("notes.txt")}}));
}

TEST_F(PellmarDataTest, RenamesMovesAndRemovesDestinations)
{
    Add("Alice", Url("bob.pub?a"));
    Add("Bob", Url("bob.pub?b"));
    Add("Carol", Url("bob.pub?c"));

    const Words steps[] = {
        {"dest", "rename", "Bob", "Robert"},
        {"dest", "move", "Carol", "up"},
        {"dest", "move", "Alice", "down"},
        {"dest", "remove", "Robert"},
    };
    for (const auto& step : steps) {
        const SProgramResult done = Pellmar(step);
        ASSERT_EQ(done.m_nExitStatus, 0) << step[1] << ": " << done.m_err;
    }
    using Entries = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(WindowDestinations(),
              (Entries {{"Carol", Url("bob.pub?c")}, {"Alice", Url("bob.pub?a")}}));
}

TEST_F(PellmarDataTest, SetsTheInternetSettingsWithThePasswordNeverOnTheCommandLine)
{
    WriteWholeFile(m_scratch / "password", "s3cret pw\nsecond line\n");
    const SProgramResult set =
        Pellmar({"settings", "set", "--ftp", "ftp://example.org/bob.pub", "--user", "bob", "--url",
                 "http://example.org/bob.pub", "--password-file", m_scratch / "password"});
    ASSERT_EQ(set.m_nExitStatus, 0) << set.m_err;

    const SProgramResult shown = Pellmar({"settings", "show"});
    EXPECT_EQ(shown.m_nExitStatus, 0);
    EXPECT_EQ(shown.m_out, "FTP location: ftp://example.org/bob.pub\n"
                           "FTP user:     bob\n"
                           "Anonymous:    no\n"
                           "Password:     set\n"
                           "Web URL:      http://example.org/bob.pub\n");
    const std::string conf = ReadWholeFile(DataFolder() + "inet.conf");
    EXPECT_EQ(conf.find("s3cret"), std::string::npos);
    EXPECT_EQ(ModeOf(DataFolder() + "inet.conf"), 0600u);

    // What the window program loads.
    CInternetSetting settings;
    ASSERT_TRUE(settings.LoadReadOnly(DataFolder()));
    EXPECT_EQ(settings.GetFtp(), "ftp://example.org/bob.pub");
    EXPECT_EQ(settings.GetUser(), "bob");
    EXPECT_EQ(settings.GetUrl(), "http://example.org/bob.pub");

    // From standard input, and clearing a location with an empty value.
    const SProgramResult piped =
        Shell("printf 'other pw\\n' | \"$PELLMAR\" settings set --password-stdin --ftp= "
              "--anonymous");
    ASSERT_EQ(piped.m_nExitStatus, 0) << piped.m_err;
    EXPECT_EQ(Pellmar({"settings", "show"}).m_out, "FTP location: \n"
                                                   "FTP user:     bob\n"
                                                   "Anonymous:    yes\n"
                                                   "Password:     set\n"
                                                   "Web URL:      http://example.org/bob.pub\n");
}

TEST_F(PellmarDataTest, RefusesWhatTheInternetSettingsDialogRefuses)
{
    ASSERT_EQ(Pellmar({"settings", "set", "--user", "bob"}).m_nExitStatus, 0);
    const std::string before = ReadWholeFile(DataFolder() + "inet.conf");
    const struct {
        Words m_arguments;
        int m_nStatus;
        std::string m_error;
    } cases[] = {
        // The FTP location is checked before the web URL.
        {{"settings", "set", "--ftp", "http://example.org/k.pub", "--url", "ftp://x"},
         1,
         "pellmar: the FTP location http://example.org/k.pub is not an ftp:// URL\n"},
        {{"settings", "set", "--url", "example.org/k.pub"},
         1,
         "pellmar: the web URL example.org/k.pub is not an http:// or https:// URL\n"},
        {{"settings", "set", "--password-file", m_scratch / "missing"},
         1,
         "pellmar: cannot read the password from " + (m_scratch / "missing") + "\n"},
        {{"settings", "set", "--password", "pw"}, 2, "pellmar: unknown option --password\n"},
        {{"settings", "set"}, 2, "pellmar: settings set needs a setting to change\n"},
    };
    for (const auto& [arguments, status, error] : cases) {
        const SProgramResult refused = Pellmar(arguments);
        EXPECT_EQ(refused.m_nExitStatus, status) << error;
        EXPECT_EQ(refused.m_err.substr(0, refused.m_err.find('\n') + 1), error);
        EXPECT_EQ(ReadWholeFile(DataFolder() + "inet.conf"), before) << error;
    }
}

TEST_F(PellmarDataTest, EncryptsForADestinationByNameUnlessAFileHasThatName)
{
    ASSERT_EQ(Pellmar({"dest", "add", "Bob", Url("bob.pub")}).m_nExitStatus, 0);
    WriteWholeFile(m_scratch / "report.txt", "for Bob\n");
    const SProgramResult byName = Pellmar({"encrypt", "--to", "Bob", "report.txt"});
    EXPECT_EQ(byName.m_nExitStatus, 0) << byName.m_err;
    EXPECT_TRUE(PathExists(m_scratch / "report.enp"));
    // The destination's key goes through the known keys as its URL's does.
    const SProgramResult wrongKey = Pellmar(
        {"encrypt", "--to", "Bob", "--force", "--fingerprint", std::string(64, 'A'), "report.txt"});
    EXPECT_EQ(wrongKey.m_nExitStatus, 3) << wrongKey.m_err;
    // An existing file of that name is the recipient, not the destination.
    WriteWholeFile(m_scratch / "Bob", "no key in here\n");
    const SProgramResult byFile = Pellmar({"encrypt", "--to", "Bob", "--force", "report.txt"});
    EXPECT_EQ(byFile.m_nExitStatus, 1);
    EXPECT_EQ(byFile.m_err, "pellmar: Bob is not a public key file\n");
    const SProgramResult unknown = Pellmar({"encrypt", "--to", "Carol", "--force", "report.txt"});
    EXPECT_EQ(unknown.m_nExitStatus, 1);
    EXPECT_EQ(unknown.m_err, "pellmar: Carol is neither a file nor one of your destinations\n");
}

TEST_F(PellmarDataTest, ImportsExportsRenamesAndDeletesKeyPairs)
{
    const SProgramResult imported = Pellmar({"keys", "import", *s_site / "bob.key"});
    ASSERT_EQ(imported.m_nExitStatus, 0) << imported.m_err;
    const std::string guid = ReadWholeFile(*s_site / "bob.pub").substr(5, 32);
    EXPECT_EQ(ReadWholeFile(DataFolder() + "keys/" + guid + ".key"),
              ReadWholeFile(*s_site / "bob.key"));
    EXPECT_EQ(ReadWholeFile(DataFolder() + "keys.conf"),
              "TOTAL=1\r\n[0]\r\nNAME=bob\r\nFILE=" + guid + ".key\r\n");
    const SProgramResult listed = Pellmar({"keys", "list"});
    EXPECT_EQ(listed.m_out.rfind("bob\t" + guid + "\t", 0), 0u) << listed.m_out;
    // The last column is the fingerprint that pellmar fingerprint shows of the public key file.
    const std::string shown = Pellmar({"fingerprint", *s_site / "bob.pub"}).m_out;
    const std::size_t base64 = shown.find("SHA256:");
    ASSERT_NE(base64, std::string::npos) << shown;
    const std::string fingerprint = shown.substr(base64, shown.find('\n', base64) - base64);
    EXPECT_EQ(listed.m_out.substr(listed.m_out.rfind('\t') + 1), fingerprint + "\n");

    ASSERT_EQ(Pellmar({"keys", "rename", "bob", "Bob Okafor"}).m_nExitStatus, 0);
    const SProgramResult exported =
        Pellmar({"keys", "export", "Bob Okafor", "--out", "b.exp", "--public-out", "b.key"});
    ASSERT_EQ(exported.m_nExitStatus, 0) << exported.m_err;
    EXPECT_EQ(ReadWholeFile(m_scratch / "b.exp"), ReadWholeFile(*s_site / "bob.key"));
    EXPECT_EQ(ReadWholeFile(m_scratch / "b.key"), ReadWholeFile(*s_site / "bob.pub"));
    EXPECT_EQ(ModeOf(m_scratch / "b.exp"), 0600u);
    // An export never replaces a file without --force.
    const SProgramResult again = Pellmar({"keys", "export", "Bob Okafor", "--public-out", "b.key"});
    EXPECT_EQ(again.m_nExitStatus, 1);
    EXPECT_EQ(again.m_err, "pellmar: b.key exists; add --force to replace it\n");

    // Where no one can answer, deleting needs --yes.
    const SProgramResult unasked = Shell("\"$PELLMAR\" keys delete 'Bob Okafor' </dev/null");
    EXPECT_EQ(unasked.m_nExitStatus, 2);
    EXPECT_TRUE(PathExists(DataFolder() + "keys/" + guid + ".key"));
    ASSERT_EQ(Pellmar({"keys", "delete", "--yes", "Bob Okafor"}).m_nExitStatus, 0);
    EXPECT_FALSE(PathExists(DataFolder() + "keys/" + guid + ".key"));
    EXPECT_EQ(Pellmar({"keys", "list"}).m_out, "");
}

// The key import dialog's checks, in its order; each refusal leaves keys.conf and the keys
// folder as they were.
TEST_F(PellmarDataTest, RefusesWhatTheImportDialogRefuses)
{
    ASSERT_EQ(Pellmar({"keys", "import", "--name", "Bob", *s_site / "bob.key"}).m_nExitStatus, 0);
    ASSERT_EQ(Pellmar({"keygen", "--out", "other.exp"}).m_nExitStatus, 0);
    WriteWholeFile(m_scratch / "odd.exp", "TVPS but not much more");
    const std::string before = ReadWholeFile(DataFolder() + "keys.conf");
    const struct {
        Words m_arguments;
        std::string m_error;
    } cases[] = {
        {{"keys", "import", "missing.exp"}, "missing.exp does not exist"},
        {{"keys", "import", "odd.exp"},
         "odd.exp is not a key pair export file: not a key pair file (shorter than its 68-byte "
         "header)"},
        {{"keys", "import", "--name", "Bob again", *s_site / "bob.key"},
         "you have the key pair in " + (*s_site / "bob.key") + " already"},
        // Key pairs are named on the command line, so a second "Bob" could never be named.
        {{"keys", "import", "--name", "Bob", "other.exp"},
         "a key pair called Bob exists already; choose another name with --name NAME"},
        {{"keys", "rename", "Bob", ""}, "set a name"},
        {{"keys", "rename", "Carol", "Dave"}, "no key pair of yours is called Carol"},
        {{"keys", "export", "Carol", "--out", "c.exp"}, "no key pair of yours is called Carol"},
        {{"keys", "delete", "--yes", "Carol"}, "no key pair of yours is called Carol"},
    };
    for (const auto& [arguments, error] : cases) {
        const SProgramResult refused = Pellmar(arguments);
        EXPECT_EQ(refused.m_nExitStatus, 1) << error;
        EXPECT_EQ(refused.m_err, "pellmar: " + error + "\n");
        EXPECT_EQ(ReadWholeFile(DataFolder() + "keys.conf"), before) << error;
        EXPECT_EQ(EntriesOf(DataFolder() + "keys").size(), 1u) << error;
    }
}

TEST_F(PellmarDataTest, UsageOfTheDataCommands)
{
    const struct {
        Words m_arguments;
        std::string m_error;
    } cases[] = {
        {{"dest"}, "dest needs a command: see pellmar help dest"},
        {{"dest", "drop"}, "unknown command dest drop"},
        {{"dest", "add", "Bob"}, "dest add needs NAME URL"},
        {{"dest", "list", "x"}, "dest list takes no argument"},
        {{"dest", "move", "Bob", "left"}, "dest move takes up or down, not left"},
        {{"keys", "export", "Bob"}, "keys export needs --out FILE.exp or --public-out FILE.key"},
        {{"keys", "import"}, "keys import needs FILE"},
        {{"settings", "set", "--anonymous", "--no-anonymous"},
         "--anonymous and --no-anonymous cannot go together"},
        {{"settings", "set", "--password-stdin", "--password-file", "f"},
         "--password-file and --password-stdin cannot go together"},
    };
    for (const auto& [arguments, error] : cases) {
        const SProgramResult wrong = Pellmar(arguments);
        EXPECT_EQ(wrong.m_nExitStatus, 2) << error;
        EXPECT_EQ(wrong.m_err.substr(0, wrong.m_err.find('\n') + 1), "pellmar: " + error + "\n");
    }
    for (const Words& help : {Words {"dest", "--help"}, Words {"help", "dest"}}) {
        const SProgramResult shown = Pellmar(help);
        EXPECT_EQ(shown.m_nExitStatus, 0);
        EXPECT_EQ(shown.m_out.rfind("usage: pellmar dest list\n", 0), 0u) << shown.m_out;
        EXPECT_NE(shown.m_out.find("usage: pellmar dest move NAME up|down\n"), std::string::npos);
    }
}

} // namespace
