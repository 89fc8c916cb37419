// The `pellmar` commands that read and change the user's data folder, run as a user would, on a
// data folder of the test's own.
#include "config/destination_list.h"
#include "config/internet_setting.h"
#include "config/key_pair_list.h"
#include "config/known_key_list.h"
#include "crypto/key_fingerprint.h"
#include "crypto/public_key.h"
#include "support/immutable_scope.h"
#include "support/key_test_support.h"
#include "support/local_server.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Words = std::vector<std::string>;

class PellmarDataTest : public ::testing::Test {
protected:
    // A key pair made once with `pellmar keygen`, its public key served by a local web server
    // beside a file that is no public key. An FTP server stores into the folder the web server
    // serves, so what is published can be fetched back.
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
        s_ftp = new CLocalServer("ftp_server.py",
                                 {"--root", s_site->Path(), "--log", *s_site / "ftp.log"});
    }
    static void TearDownTestSuite()
    {
        delete s_ftp;
        delete s_web;
        delete s_site;
    }

    static std::string Url(const std::string& name)
    {
        return "http://" + s_web->GetAddress() + "/" + name;
    }

    static std::string FtpLocation() { return "ftp://" + s_ftp->GetAddress() + "/keys/me.pub"; }
    static std::string Published() { return *s_site / "keys/me.pub"; }

    std::map<std::string, std::string> Environment()
    {
        // Its own runtime folder: a window program the machine runs elsewhere is not this test's.
        return {{"XDG_DATA_HOME", m_scratch / "data"},
                {"XDG_RUNTIME_DIR", RuntimeFolder()},
                {"no_proxy", "*"}};
    }
    SProgramResult Pellmar(const Words& arguments)
    {
        return RunProgram(PELLMAR_PROGRAM, arguments, m_scratch.Path(), Environment());
    }
    // Runs a shell line with the same environment; "$PELLMAR" is the program.
    SProgramResult Shell(const std::string& line)
    {
        std::map<std::string, std::string> environment = Environment();
        environment["PELLMAR"] = PELLMAR_PROGRAM;
        return RunProgram("/bin/sh", {"-c", line}, m_scratch.Path(), environment);
    }
    std::string RuntimeFolder()
    {
        const std::string folder = m_scratch / "runtime";
        ::mkdir(folder.c_str(), 0700);
        return folder;
    }
    std::string DataFolder() const { return m_scratch / "data/Talvex/pellmar/"; }
    std::string DestConf() const { return ReadWholeFile(DataFolder() + "dest.conf"); }
    std::string KeysConf() const { return ReadWholeFile(DataFolder() + "keys.conf"); }
    std::vector<std::string> KeyFiles() const { return EntriesOf(DataFolder() + "keys"); }
    // The key pair files keys.conf names, in the order of KeyFiles.
    std::vector<std::string> ListedKeyFiles() const
    {
        CKeyPairList keyPairs;
        EXPECT_TRUE(keyPairs.LoadReadOnly(DataFolder()));
        std::vector<std::string> files;
        for (int i = 0; i < keyPairs.GetCount(); ++i)
            files.push_back(keyPairs.GetAt(i)->GetFile());
        std::sort(files.begin(), files.end());
        return files;
    }

    // Internet settings that publish to the local servers, the password in a file.
    void SetPublishing()
    {
        WriteWholeFile(m_scratch / "password", "secret\n");
        const SProgramResult set =
            Pellmar({"settings", "set", "--ftp", FtpLocation(), "--user", "user", "--url",
                     Url("keys/me.pub"), "--password-file", m_scratch / "password"});
        ASSERT_EQ(set.m_nExitStatus, 0) << set.m_err;
    }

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

    // The key pair called name is listed, and its public key is the one published.
    void ExpectPublishedKeyPair(const std::string& name)
    {
        std::remove((m_scratch / "listed.key").c_str());
        const SProgramResult exported =
            Pellmar({"keys", "export", name, "--public-out", "listed.key"});
        ASSERT_EQ(exported.m_nExitStatus, 0) << exported.m_err;
        EXPECT_EQ(ReadWholeFile(m_scratch / "listed.key"), ReadWholeFile(Published()));
    }

    void Add(const std::string& name, const std::string& url)
    {
        const SProgramResult added = Pellmar({"dest", "add", name, url});
        ASSERT_EQ(added.m_nExitStatus, 0) << added.m_err;
    }

    CScratchFolder m_scratch;
    static CScratchFolder* s_site;
    static CLocalServer* s_web;
    static CLocalServer* s_ftp;
};

CScratchFolder* PellmarDataTest::s_site = nullptr;
CLocalServer* PellmarDataTest::s_web = nullptr;
CLocalServer* PellmarDataTest::s_ftp = nullptr;

// The steps of a creation that uploads and fetches back, as stderr shows them.
const std::string kPublishingSteps = "[  0%] Start key pair creation.\n"
                                     "[  0%] Key pair creation finished.\n"
                                     "[ 25%] Creating key file locally.\n"
                                     "[ 50%] FTP uploading...\n"
                                     "[ 75%] HTTP downloading...\n"
                                     "[ 75%] Finsished key creation.\n";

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

TEST_F(PellmarDataTest, ABareNameIsADestinationEvenWithAFileOfThatNameBesideIt)
{
    ASSERT_EQ(Pellmar({"dest", "add", "Bob", Url("bob.pub")}).m_nExitStatus, 0);
    WriteWholeFile(m_scratch / "report.txt", "for Bob\n");
    // A stand-in dropped in the working folder under Bob's name: Bob's key under another GUID.
    const std::string bobFile = ReadWholeFile(*s_site / "bob.pub");
    const std::string standInGuid(32, 'F');
    WriteWholeFile(m_scratch / "Bob", "guid=" + standInGuid + bobFile.substr(37));
    const std::string containerGuid = "key GUID:     ";
    const auto encryptedFor = [&](const std::string& recipient) {
        const SProgramResult encrypted =
            Pellmar({"encrypt", "--to", recipient, "--force", "report.txt"});
        EXPECT_EQ(encrypted.m_nExitStatus, 0) << encrypted.m_err;
        const SProgramResult shown = Pellmar({"inspect", "report.enp"});
        const std::size_t at = shown.m_out.find(containerGuid);
        return at == std::string::npos ? shown.m_out : shown.m_out.substr(at + 14, 32);
    };
    EXPECT_EQ(encryptedFor("Bob"), bobFile.substr(5, 32));
    EXPECT_EQ(encryptedFor("./Bob"), standInGuid);
    // The destination's key goes through the known keys as its URL's does.
    const SProgramResult wrongKey = Pellmar(
        {"encrypt", "--to", "Bob", "--force", "--fingerprint", std::string(64, 'A'), "report.txt"});
    EXPECT_EQ(wrongKey.m_nExitStatus, 3) << wrongKey.m_err;
    WriteWholeFile(m_scratch / "Carol", bobFile);
    const std::vector<std::pair<Words, std::string>> cases = {
        {{"encrypt", "--to", "Carol", "--force", "report.txt"},
         "pellmar: Carol is not one of your destinations; for the file of that name, write "
         "./Carol\n"},
        {{"fingerprint", "Carol"},
         "pellmar: Carol is not one of your destinations; for the file of that name, write "
         "./Carol\n"},
        {{"encrypt", "--to", "Dave", "--force", "report.txt"},
         "pellmar: Dave is not one of your destinations\n"},
        {{"encrypt", "--force", "--to", "ftp://" + s_web->GetAddress() + "/bob.pub", "report.txt"},
         "pellmar: ftp://" + s_web->GetAddress() + "/bob.pub is not an http:// or https:// URL\n"},
    };
    for (const auto& [arguments, error] : cases) {
        const SProgramResult refused = Pellmar(arguments);
        EXPECT_EQ(refused.m_nExitStatus, 1) << error;
        EXPECT_EQ(refused.m_err, error);
    }
    const SProgramResult fingerprint = Pellmar({"fingerprint", "Bob"});
    EXPECT_EQ(fingerprint.m_nExitStatus, 0) << fingerprint.m_err;
    EXPECT_NE(fingerprint.m_out.find("key GUID:     " + bobFile.substr(5, 32)), std::string::npos)
        << fingerprint.m_out;
}

TEST_F(PellmarDataTest, KeysTooWeakToProtectAnythingAreRefusedAndShownWithAWarning)
{
    WriteWholeFile(m_scratch / "report.txt", "for Bob\n");
    for (const SWeakKeyFile& weak : WeakKeyFiles()) {
        WriteWholeFile(*s_site / (weak.m_name + ".pub"), weak.m_image);
        const std::string url = Url(weak.m_name + ".pub");
        const std::string refusal =
            "pellmar: the key at " + url + " is too weak to protect anything: " + weak.m_weakness;
        for (const Words& arguments :
             {Words {"encrypt", "--to", url, "report.txt"}, Words {"dest", "add", "Weak", url},
              Words {"dest", "add", "--force", "Weak", url}}) {
            const SProgramResult refused = Pellmar(arguments);
            EXPECT_EQ(refused.m_nExitStatus, 1) << arguments[0] << " " << weak.m_name;
            EXPECT_EQ(refused.m_err, refusal + "\n") << arguments[0];
        }
        EXPECT_FALSE(PathExists(m_scratch / "report.enp")) << weak.m_name;
        EXPECT_TRUE(WindowDestinations().empty()) << weak.m_name;
        // The same key as a file is refused alike, and shown with the warning.
        WriteWholeFile(m_scratch / "weak.pub", weak.m_image);
        const SProgramResult byFile = Pellmar({"encrypt", "--to", "./weak.pub", "report.txt"});
        EXPECT_EQ(byFile.m_nExitStatus, 1);
        EXPECT_EQ(byFile.m_err, "pellmar: the key at ./weak.pub is too weak to protect anything: " +
                                    weak.m_weakness + "\n");
        const std::string warning =
            "  warning:      too weak to protect anything: " + weak.m_weakness + "\n";
        for (const Words& arguments : {Words {"fingerprint", url}, Words {"inspect", "weak.pub"}}) {
            const SProgramResult shown = Pellmar(arguments);
            EXPECT_EQ(shown.m_nExitStatus, 0) << shown.m_err;
            EXPECT_TRUE(shown.m_out.ends_with(warning)) << shown.m_out;
        }
    }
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

// A name keys.conf cannot hold refuses the import only when the entry is saved: the key pair file
// copied for it goes again.
TEST_F(PellmarDataTest, ARefusedImportLeavesNoKeyPairFile)
{
    ASSERT_EQ(Pellmar({"keygen", "--out", "other.exp"}).m_nExitStatus, 0);
    const SProgramResult refused = Pellmar({"keys", "import", "--name", "bad\nname", "other.exp"});
    EXPECT_EQ(refused.m_nExitStatus, 1);
    EXPECT_TRUE(refused.m_err.starts_with("pellmar: ")) << refused.m_err;
    EXPECT_EQ(ListedKeyFiles(), std::vector<std::string>());
    EXPECT_EQ(KeyFiles(), std::vector<std::string>());
}

// Created as the key creation dialog creates it: the key pair file in the keys folder, the entry
// in keys.conf, the public key file uploaded and fetched back; and it decrypts what is encrypted
// for the URL it was published at.
TEST_F(PellmarDataTest, CreatesAndPublishesAKeyPairThatDecryptsWhatIsEncryptedForIt)
{
    SetPublishing();
    const CLogWatch web(*s_site / "web.log");
    const SProgramResult created = Pellmar({"keys", "create", "Mine"});
    ASSERT_EQ(created.m_nExitStatus, 0) << created.m_err;
    EXPECT_EQ(created.m_err, kPublishingSteps);
    ASSERT_EQ(KeyFiles().size(), 1u);
    const std::string file = KeyFiles()[0];
    const std::string guid = file.substr(0, file.size() - 4);
    EXPECT_EQ(created.m_out, "Created key pair " + guid + " in " + DataFolder() + "keys/" + file +
                                 ", published at " + Url("keys/me.pub") + "\n");
    EXPECT_EQ(KeysConf(), "TOTAL=1\r\n[0]\r\nNAME=Mine\r\nFILE=" + file + "\r\n");
    EXPECT_EQ(ModeOf(DataFolder() + "keys/" + file), 0600u);
    EXPECT_EQ(web.NewText().find("GET /keys/me.pub?dummy="), 0u);
    ASSERT_EQ(Pellmar({"keys", "export", "Mine", "--public-out", "mine.key"}).m_nExitStatus, 0);
    EXPECT_EQ(ReadWholeFile(Published()), ReadWholeFile(m_scratch / "mine.key"));
    EXPECT_EQ(m_scratch.CountTempFiles(), 0);
    EXPECT_EQ(EntriesOf(DataFolder() + "temp"), std::vector<std::string>());

    WriteWholeFile(m_scratch / "report.txt", "for my published key\n");
    const SProgramResult encrypted = Pellmar({"encrypt", "--to", Url("keys/me.pub"), "report.txt"});
    ASSERT_EQ(encrypted.m_nExitStatus, 0) << encrypted.m_err;
    const SProgramResult decrypted =
        Pellmar({"decrypt", "--output", "decrypted.txt", "report.enp"});
    ASSERT_EQ(decrypted.m_nExitStatus, 0) << decrypted.m_err;
    EXPECT_EQ(ReadWholeFile(m_scratch / "decrypted.txt"), "for my published key\n");
}

// The login commands in a piece of the FTP server's log, without the client ports.
std::string FtpLogins(const std::string& log)
{
    std::istringstream lines(log);
    std::string logins;
    for (std::string line; std::getline(lines, line);) {
        const std::string command = line.substr(line.find(' ') + 1);
        if (command.starts_with("USER ") || command.starts_with("PASS "))
            logins += command + "\n";
    }
    return logins;
}

// The options stand in for the internet settings for this creation only.
TEST_F(PellmarDataTest, CreationOptionsOverrideTheInternetSettings)
{
    WriteWholeFile(m_scratch / "typed", "typed pw\n");
    const struct {
        Words m_settings;
        std::string m_creation;
        std::string m_login;
        bool m_bFetchedBack;
    } cases[] = {
        // Everything given: the stored location, account and URL are not used.
        {{"--ftp", "ftp://127.0.0.1:1/k.pub", "--user", "someone", "--anonymous", "--url",
          Url("bob.pub"), "--password-file", m_scratch / "typed"},
         "printf 'secret\\n' | \"$PELLMAR\" keys create --ftp " + FtpLocation() +
             " --user user --no-anonymous --url= --password-stdin First",
         "USER user\nPASS secret\n",
         false},
        // Only anonymity and the password given: the stored location and URL are used.
        {{"--ftp", FtpLocation(), "--user", "user", "--no-anonymous", "--url", Url("keys/me.pub"),
          "--password-file", m_scratch / "password"},
         "\"$PELLMAR\" keys create --anonymous --password-file typed Second",
         "USER anonymous\nPASS typed pw\n",
         true},
    };
    WriteWholeFile(m_scratch / "password", "secret\n");
    for (const auto& [settings, creation, login, fetchedBack] : cases) {
        SCOPED_TRACE(creation);
        Words set = {"settings", "set"};
        set.insert(set.end(), settings.begin(), settings.end());
        ASSERT_EQ(Pellmar(set).m_nExitStatus, 0);
        const std::string inetConf = ReadWholeFile(DataFolder() + "inet.conf");
        const CLogWatch ftp(*s_site / "ftp.log");
        const CLogWatch web(*s_site / "web.log");
        const SProgramResult created = Shell(creation);
        ASSERT_EQ(created.m_nExitStatus, 0) << created.m_err;
        EXPECT_EQ(FtpLogins(ftp.NewText()), login);
        EXPECT_EQ(web.NewText().empty(), !fetchedBack);
        EXPECT_EQ(created.m_out.find(", published at ") != std::string::npos, fetchedBack);
        EXPECT_EQ(ReadWholeFile(DataFolder() + "inet.conf"), inetConf);
    }
    EXPECT_EQ(KeyFiles().size(), 2u);
}

// The key creation dialog's failures, with its messages and reasons; each leaves keys.conf and the
// keys folder as they were and no temporary file.
TEST_F(PellmarDataTest, AFailedCreationLeavesNothingBehind)
{
    SetPublishing();
    ASSERT_EQ(Pellmar({"keys", "import", "--name", "Home", *s_site / "bob.key"}).m_nExitStatus, 0);
    WriteWholeFile(m_scratch / "wrong", "wrong\n");
    const std::string keysConf = KeysConf();
    const std::vector<std::string> keyFiles = KeyFiles();
    const struct {
        Words m_arguments;
        std::string m_error;
    } cases[] = {
        {{""}, "Set name.\n"},
        {{"Home"}, "The name is already exist.\n"},
        {{"--password-file", "wrong", "New"},
         "Failed to FTP upload public key.\n"
         "pellmar: cannot enter or make the folder /keys: Access denied: 530\n"},
    };
    for (const auto& [arguments, error] : cases) {
        SCOPED_TRACE(error);
        Words create = {"keys", "create"};
        create.insert(create.end(), arguments.begin(), arguments.end());
        const SProgramResult failed = Pellmar(create);
        EXPECT_EQ(failed.m_nExitStatus, 1);
        EXPECT_EQ(failed.m_out, "");
        EXPECT_TRUE(failed.m_err.ends_with("pellmar: " + error)) << failed.m_err;
        EXPECT_EQ(KeysConf(), keysConf);
        EXPECT_EQ(KeyFiles(), keyFiles);
        EXPECT_EQ(EntriesOf(DataFolder() + "temp"), std::vector<std::string>());
    }
}

// A pair keys.conf cannot take is no key pair of the user's: its key pair file goes again.
TEST_F(PellmarDataTest, ACreationKeysConfCannotTakeLeavesNoKeyPairFile)
{
    ASSERT_EQ(Pellmar({"settings", "set", "--user", "me"}).m_nExitStatus, 0);
    const std::string keysConf = KeysConf();
    const CImmutableScope locked(DataFolder() + "keys.conf");
    if (!locked.IsSet())
        GTEST_SKIP() << "needs root and a file system with the immutable attribute";
    const SProgramResult created = Pellmar({"keys", "create", "Mine"});
    EXPECT_EQ(created.m_nExitStatus, 1);
    EXPECT_NE(created.m_err.find("pellmar: cannot write " + DataFolder() + "keys.conf"),
              std::string::npos)
        << created.m_err;
    EXPECT_EQ(created.m_out, "");
    EXPECT_EQ(KeyFiles(), std::vector<std::string>());
    EXPECT_EQ(KeysConf(), keysConf);
}

// After the upload the server may publish the new key: a fetch-back that fails keeps the key pair
// listed, and the command says so and what to do.
TEST_F(PellmarDataTest, AFailedFetchBackKeepsThePublishedKeyPair)
{
    SetPublishing();
    const struct {
        std::string m_url;
        std::string m_error;
    } cases[] = {
        {"http://127.0.0.1:1/key.pub", "Failed to HTTP downlaod public key.\n"
                                       "pellmar: Couldn't connect to server (127.0.0.1 port 1)\n"},
        {Url("bob.pub"), "URL assign culd be wrong.\n"
                         "pellmar: the file at " +
                             Url("bob.pub") + " is not the public key just uploaded\n"},
    };
    for (const auto& [url, error] : cases) {
        SCOPED_TRACE(error);
        const SProgramResult failed = Pellmar({"keys", "create", "--url", url, "New"});
        EXPECT_EQ(failed.m_nExitStatus, 1);
        EXPECT_EQ(failed.m_out, "");
        EXPECT_NE(failed.m_err.find("pellmar: " + error +
                                    "pellmar: The key pair New is kept: its "
                                    "public key may already be published at " +
                                    FtpLocation()),
                  std::string::npos)
            << failed.m_err;
        ExpectPublishedKeyPair("New");
        EXPECT_EQ(EntriesOf(DataFolder() + "temp"), std::vector<std::string>());
        ASSERT_EQ(Pellmar({"keys", "delete", "--yes", "New"}).m_nExitStatus, 0);
    }
}

// Ctrl-C or SIGTERM while the FTP server keeps silent stops the creation at once: the command ends
// by that signal, having said so, and nothing of the attempt is kept.
TEST_F(PellmarDataTest, AnInterruptedUploadLeavesNothingBehind)
{
    SetPublishing();
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signalNumber);
        const CServerPause silence(*s_ftp);
        CBackgroundProgram creation(PELLMAR_PROGRAM, {"keys", "create", "Mine"}, m_scratch.Path(),
                                    Environment(), m_scratch / "out", m_scratch / "err");
        ASSERT_TRUE(creation.WaitForError("FTP uploading...")) << ReadWholeFile(m_scratch / "err");
        EXPECT_TRUE(creation.EndsBySignal(signalNumber)) << ReadWholeFile(m_scratch / "err");
        EXPECT_TRUE(ReadWholeFile(m_scratch / "err")
                        .ends_with("pellmar: interrupted; the key pair was not created\n"));
        EXPECT_EQ(ReadWholeFile(m_scratch / "out"), "");
        EXPECT_EQ(ListedKeyFiles(), std::vector<std::string>());
        EXPECT_EQ(KeyFiles(), std::vector<std::string>());
        EXPECT_EQ(EntriesOf(DataFolder() + "temp"), std::vector<std::string>());
    }
}

// A creation stopped or killed while the web server is slow to give the key back has published its
// key already: whatever ends it, the key pair stays listed, holding the key the server publishes.
TEST_F(PellmarDataTest, AnInterruptedFetchBackKeepsThePublishedKeyPair)
{
    SetPublishing();
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGKILL}) {
        SCOPED_TRACE(signalNumber);
        {
            const CServerPause silence(*s_web);
            CBackgroundProgram creation(PELLMAR_PROGRAM, {"keys", "create", "Mine"},
                                        m_scratch.Path(), Environment(), m_scratch / "out",
                                        m_scratch / "err");
            ASSERT_TRUE(creation.WaitForError("HTTP downloading..."))
                << ReadWholeFile(m_scratch / "err");
            EXPECT_TRUE(creation.EndsBySignal(signalNumber)) << ReadWholeFile(m_scratch / "err");
        }
        if (signalNumber != SIGKILL) {
            EXPECT_NE(ReadWholeFile(m_scratch / "err")
                          .find("pellmar: interrupted; The key pair Mine is kept: its public key "
                                "may already be published at " +
                                FtpLocation()),
                      std::string::npos)
                << ReadWholeFile(m_scratch / "err");
        }
        ExpectPublishedKeyPair("Mine");
        ASSERT_EQ(Pellmar({"keys", "delete", "--yes", "Mine"}).m_nExitStatus, 0);
    }
}

// Killed at any moment, a creation that publishes nothing leaves either nothing or a listed key
// pair: once the next command that changes the data folder has run, every key pair file is named
// by an entry and every entry has its file.
TEST_F(PellmarDataTest, AKilledCreationLeavesNoUnlistedKeyPairFile)
{
    ASSERT_EQ(Pellmar({"settings", "set", "--user", "me"}).m_nExitStatus, 0);
    for (int delayMs = 0; delayMs <= 400; delayMs += 25) {
        SCOPED_TRACE(delayMs);
        {
            CBackgroundProgram creation(
                PELLMAR_PROGRAM, {"keys", "create", "K" + std::to_string(delayMs)},
                m_scratch.Path(), Environment(), m_scratch / "out", m_scratch / "err");
            ::usleep(static_cast<useconds_t>(delayMs) * 1000);
            static_cast<void>(creation.EndsBySignal(SIGKILL));
        }
        ASSERT_EQ(Pellmar({"settings", "set", "--user", "me"}).m_nExitStatus, 0);
        EXPECT_EQ(KeyFiles(), ListedKeyFiles());
    }
}

// A stop while a key is downloaded from a silent server ends the command at once by its signal,
// with nothing of the download left in the temp folder.
TEST_F(PellmarDataTest, AStopDuringAKeyDownloadLeavesNoTemporaryFile)
{
    WriteWholeFile(m_scratch / "note.txt", "for bob\n");
    const struct {
        Words m_arguments;
        int m_nSignal;
    } cases[] = {
        {{"fingerprint", Url("bob.pub")}, SIGINT},
        {{"encrypt", "--to", Url("bob.pub"), "note.txt"}, SIGTERM},
        {{"encrypt", "--to", Url("bob.pub"), "note.txt"}, SIGHUP},
    };
    for (const auto& [arguments, signalNumber] : cases) {
        SCOPED_TRACE(arguments[0] + " " + std::to_string(signalNumber));
        const CServerPause silence(*s_web);
        CBackgroundProgram command(PELLMAR_PROGRAM, arguments, m_scratch.Path(), Environment(),
                                   m_scratch / "out", m_scratch / "err");
        // The download has begun once its temporary file is there.
        for (int i = 0; i < 1000 && EntriesOf(DataFolder() + "temp").empty(); ++i)
            ::usleep(10000);
        ASSERT_EQ(EntriesOf(DataFolder() + "temp").size(), 1u);
        EXPECT_TRUE(command.EndsBySignal(signalNumber)) << ReadWholeFile(m_scratch / "err");
        EXPECT_EQ(EntriesOf(DataFolder() + "temp"), std::vector<std::string>());
        EXPECT_FALSE(PathExists(m_scratch / "note.enp"));
    }
}

// A command started with SIGINT ignored (a background job of a script) keeps ignoring it: the
// download goes on once the server answers.
TEST_F(PellmarDataTest, AnIgnoredInterruptStaysIgnored)
{
    std::map<std::string, std::string> environment = Environment();
    environment["PELLMAR"] = PELLMAR_PROGRAM;
    std::optional<CServerPause> silence(std::in_place, *s_web);
    CBackgroundProgram command(
        "/bin/sh", {"-c", "trap '' INT && exec \"$PELLMAR\" fingerprint " + Url("bob.pub")},
        m_scratch.Path(), environment, m_scratch / "out", m_scratch / "err");
    for (int i = 0; i < 1000 && EntriesOf(DataFolder() + "temp").empty(); ++i)
        ::usleep(10000);
    ASSERT_EQ(EntriesOf(DataFolder() + "temp").size(), 1u);
    ASSERT_EQ(::kill(command.GetPid(), SIGINT), 0);
    silence.reset();
    EXPECT_EQ(command.Wait(), 0) << ReadWholeFile(m_scratch / "err");
    EXPECT_NE(ReadWholeFile(m_scratch / "out").find("fingerprint:"), std::string::npos);
}

// SIGQUIT (or a crash) while the command holds the FTP password and a new private key writes no
// core file that would keep them, even where core files are allowed.
TEST_F(PellmarDataTest, AQuitWritesNoCoreFileHoldingSecrets)
{
    const std::string pattern = ReadWholeFile("/proc/sys/kernel/core_pattern");
    if (pattern.empty() || pattern[0] == '|' || pattern[0] == '/')
        GTEST_SKIP() << "core files go elsewhere here: " << pattern;
    SetPublishing();
    std::map<std::string, std::string> environment = Environment();
    environment["PELLMAR"] = PELLMAR_PROGRAM;
    const CServerPause silence(*s_ftp);
    CBackgroundProgram creation("/bin/sh",
                                {"-c", "ulimit -c unlimited && exec \"$PELLMAR\" keys create "
                                       "--password-file password Mine"},
                                m_scratch.Path(), environment, m_scratch / "out",
                                m_scratch / "err");
    ASSERT_TRUE(creation.WaitForError("FTP uploading...")) << ReadWholeFile(m_scratch / "err");
    EXPECT_TRUE(creation.EndsBySignal(SIGQUIT));
    for (const std::string& entry : EntriesOf(m_scratch.Path()))
        EXPECT_FALSE(entry.starts_with("core")) << entry;
}

// The FTP password reaches the server, but never the command line, the environment, a child
// process or an output: not while the upload waits for the server, nor afterwards.
TEST_F(PellmarDataTest, ThePasswordShowsNowhere)
{
    const std::string password = "pw-only-in-its-file-7f3q";
    WriteWholeFile(m_scratch / "password", password + "\n");
    const SProgramResult set = Pellmar({"settings", "set", "--ftp", FtpLocation(), "--anonymous",
                                        "--password-file", m_scratch / "password"});
    ASSERT_EQ(set.m_nExitStatus, 0) << set.m_err;
    const SProgramResult shown = Pellmar({"settings", "show"});
    const CLogWatch ftp(*s_site / "ftp.log");
    int status = -1;
    std::string commandLine;
    std::string environment;
    std::string children;
    {
        CServerPause pause(*s_ftp);
        CBackgroundProgram creation(
            PELLMAR_PROGRAM, {"keys", "create", "--password-file", m_scratch / "password", "Mine"},
            m_scratch.Path(), Environment(), m_scratch / "out", m_scratch / "err");
        ASSERT_TRUE(creation.WaitForError("FTP uploading..."));
        const std::string proc = "/proc/" + std::to_string(creation.GetPid());
        commandLine = ReadWholeFile(proc + "/cmdline");
        environment = ReadWholeFile(proc + "/environ");
        for (const std::string& task : EntriesOf(proc + "/task"))
            children += ReadWholeFile(proc + "/task/" + task + "/children");
        pause.Resume();
        status = creation.Wait();
    }
    EXPECT_EQ(status, 0) << ReadWholeFile(m_scratch / "err");
    EXPECT_NE(ftp.NewText().find("PASS " + password + "\n"), std::string::npos);
    EXPECT_NE(commandLine.find("--password-file"), std::string::npos);
    EXPECT_EQ(children, "");
    for (const std::string& text :
         {commandLine, environment, set.m_out, set.m_err, shown.m_out, shown.m_err,
          ReadWholeFile(m_scratch / "out"), ReadWholeFile(m_scratch / "err")})
        EXPECT_EQ(text.find(password), std::string::npos) << text;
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
        {{"keys", "create"}, "keys create needs NAME"},
        {{"keys", "create", "--password", "pw", "Mine"}, "unknown option --password"},
        {{"keys", "create", "--anonymous", "--no-anonymous", "Mine"},
         "--anonymous and --no-anonymous cannot go together"},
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
