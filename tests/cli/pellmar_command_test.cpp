/*
 * Runs the built pellmar program as a child process, in a new scratch folder for each test, and
 * checks its exit status, its standard output and error text, and the files it leaves behind. The
 * statuses seen are 0 for success, 1 for a refused or failed file, 2 for wrong usage and 3 for a
 * key that differs from the recorded or requested fingerprint. Every run goes through Pellmar,
 * which points XDG_DATA_HOME into the scratch folder, so the user's key list and recorded URL keys
 * are only those a test installs. The suite's two key pairs are read by all tests and changed by
 * none. Tests that need a key by URL start a local web server over a folder.
 */
#include "crypto/key_fingerprint.h"
#include "crypto/public_key.h"
#include "support/local_server.h"
#include "support/program_key_pairs.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"
#include "support/vfat_mount.h"
#include "version.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the real `pellmar` program, as a user would from a shell.
class PellmarCommandTest : public ::testing::Test {
protected:
    // Two key pairs made once for the whole suite with `pellmar keygen` itself.
    static void SetUpTestSuite()
    {
        // The object is held in a static pointer so the keygen runs happen once per suite instead
        // of once per test; every accessor below goes through it and is valid only between this
        // call and TearDownTestSuite.
        s_keys = new CProgramKeyPairs(PELLMAR_PROGRAM, {"alice", "bob"});
    }
    // Frees the shared key pairs after the last test and sets the pointer back to null, as it was
    // before the suite began.
    static void TearDownTestSuite()
    {
        delete s_keys;
        s_keys = nullptr;
    }

    // These four only forward to the shared key pairs; the names passed in these tests are always
    // one of the two the suite was made with.
    static std::string KeyOf(const char* name) { return s_keys->KeyPairFile(name); }
    static std::string PublicKeyOf(const char* name) { return s_keys->PublicKeyFile(name); }
    static std::string GuidOf(const char* name) { return s_keys->GuidOf(name); }
    static CKeyFingerprint FingerprintOf(const char* name) { return s_keys->FingerprintOf(name); }

    // An empty folder means the test's scratch folder, so relative file names in the arguments
    // resolve against it; a test passes another folder to check where an output lands.
    // XDG_DATA_HOME keeps every data file the program reads or writes inside the scratch folder.
    SProgramResult Pellmar(const std::vector<std::string>& arguments,
                           const std::string& folder = {})
    {
        // no_proxy: requests for the local test server must never go to a proxy of the machine.
        return RunProgram(PELLMAR_PROGRAM, arguments, folder.empty() ? m_scratch.Path() : folder,
                          {{"XDG_DATA_HOME", DataHome()}, {"no_proxy", "*"}});
    }
    // DataFolder is the data home plus Talvex/pellmar: the tests look there for keys.conf, the
    // keys folder, the temp folder and known_keys.conf.
    std::string DataHome() const { return m_scratch / "data"; }
    std::string DataFolder() const { return DataHome() + "/Talvex/pellmar"; }

    // Registers name's key pair as one of the user's own, as the desktop program does.
    void InstallOwnKeyPair(const char* name, const std::string& keysConf)
    {
        // Each level is made in turn with mode 0700 and every mkdir must succeed, so the data home
        // must not exist yet: a test installs at most one own key pair, and does so before any run
        // that could create the folder.
        ASSERT_EQ(::mkdir(DataHome().c_str(), 0700), 0);
        for (const std::string& folder :
             {DataHome() + "/Talvex", DataFolder(), DataFolder() + "/keys"})
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
        // The copy is named by the key's GUID plus .key, the name that the FILE lines of the lists
        // used below give.
        WriteWholeFile(DataFolder() + "/keys/" + GuidOf(name) + ".key", ReadWholeFile(KeyOf(name)));
        WriteWholeFile(DataFolder() + "/keys.conf", keysConf);
    }

    // gtest builds a new fixture object for each test, so each test gets its own scratch folder.
    CScratchFolder m_scratch;
    static CProgramKeyPairs* s_keys;
};

// Null outside the suite; SetUpTestSuite sets it.
CProgramKeyPairs* PellmarCommandTest::s_keys = nullptr;

TEST_F(PellmarCommandTest, KeygenWritesBothFilesAndNeverReplacesOne)
{
    // A key pair file starts with four marker bytes and holds the key's GUID as 32 characters at
    // bytes 8 to 39, the span the GUID swap test below overwrites.
    EXPECT_EQ(ReadWholeFile(KeyOf("alice")).substr(0, 4), "TVPS");
    EXPECT_EQ(ReadWholeFile(KeyOf("alice")).substr(8, 32), GuidOf("alice"));
    EXPECT_NE(GuidOf("alice"), GuidOf("bob"));

    // A file in the way of either output stops keygen. The second run names a free key pair path
    // and a taken public key path; new.key staying absent shows that both names are checked before
    // anything is written.
    WriteWholeFile(m_scratch / "taken", "mine");
    const SProgramResult overPair = Pellmar({"keygen", "--out", "taken"});
    const SProgramResult overPublic =
        Pellmar({"keygen", "--out", "new.key", "--public-out", "taken"});

    for (const SProgramResult& refused : {overPair, overPublic}) {
        EXPECT_EQ(refused.m_nExitStatus, 1);
        EXPECT_EQ(refused.m_err, "pellmar: taken exists; keygen never replaces a file\n");
    }
    EXPECT_EQ(ReadWholeFile(m_scratch / "taken"), "mine");
    EXPECT_FALSE(PathExists(m_scratch / "new.key"));
}

// Encrypt writes beside the source with the extension replaced, so docs/report.doc gives
// docs/report.enp. Decrypt runs in inbox with the container named by an absolute path and writes
// the stored source name into its current folder, not beside the container. The 20000-byte content
// spans more than one 8192-byte chunk.
TEST_F(PellmarCommandTest, EncryptsBesideTheFileAndDecryptsUnderItsOwnName)
{
    ASSERT_EQ(::mkdir((m_scratch / "docs").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((m_scratch / "inbox").c_str(), 0755), 0);
    const std::string content(20000, 'r');
    WriteWholeFile(m_scratch / "docs/report.doc", content);

    const SProgramResult encrypted =
        Pellmar({"encrypt", "--to", PublicKeyOf("bob"), "docs/report.doc"});
    ASSERT_EQ(encrypted.m_nExitStatus, 0) << encrypted.m_err;
    ASSERT_TRUE(PathExists(m_scratch / "docs/report.enp"));

    const SProgramResult decrypted = Pellmar(
        {"decrypt", "--key", KeyOf("bob"), m_scratch / "docs/report.enp"}, m_scratch / "inbox");
    ASSERT_EQ(decrypted.m_nExitStatus, 0) << decrypted.m_err;
    EXPECT_EQ(decrypted.m_out, "Restored report.doc\n");
    EXPECT_EQ(ReadWholeFile(m_scratch / "inbox/report.doc"), content);
}

TEST_F(PellmarCommandTest, GivesSharedFilesNormalPermissionsAndKeepsKeysPrivate)
{
    // The umask can only be read by setting it: set 022, keep the old value it returns and put
    // that back at once. With a umask of 022, the expected mode of shared files is 0666 & ~022 =
    // 0644, while the key pair file stays 0600 whatever the umask is.
    const mode_t umask = ::umask(022);
    ::umask(umask);
    WriteWholeFile(m_scratch / "plain.txt", "x");
    ASSERT_EQ(Pellmar({"encrypt", "--to", PublicKeyOf("alice"), "plain.txt"}).m_nExitStatus, 0);

    EXPECT_EQ(ModeOf(KeyOf("alice")), 0600u);
    EXPECT_EQ(ModeOf(PublicKeyOf("alice")), 0666u & ~umask);
    EXPECT_EQ(ModeOf(m_scratch / "plain.enp"), 0666u & ~umask);
}

TEST_F(PellmarCommandTest, FetchesTheRecipientsPublicKeyByUrlAndKeepsNoCopy)
{
    // The server's root is the suite's key folder, so the file names asked for below are looked up
    // there.
    const CLocalServer web("http_server.py",
                           {"--root", s_keys->Folder(), "--log", m_scratch / "web.log"});
    const std::string site = "http://" + web.GetAddress() + "/";
    WriteWholeFile(m_scratch / "note.txt", "by url");

    const SProgramResult fetched = Pellmar({"encrypt", "--to", site + "bob.pub", "note.txt"});
    ASSERT_EQ(fetched.m_nExitStatus, 0) << fetched.m_err;
    // --force is needed only because the first run already made note.enp; the run fails on the
    // missing key, with status 1 and the whole URL in the message.
    const SProgramResult notAKey =
        Pellmar({"encrypt", "--force", "--to", site + "missing.pub", "note.txt"});
    EXPECT_EQ(notAKey.m_nExitStatus, 1);
    EXPECT_EQ(notAKey.m_err, "pellmar: " + site + "missing.pub does not hold a public key file\n");
    // Neither the fetch that worked nor the one that failed leaves a file in the data folder's
    // temp folder.
    EXPECT_EQ(EntriesOf(DataFolder() + "/temp"), std::vector<std::string> {});

    // The source is removed so that decrypting with bob's key pair restores note.txt, which shows
    // the container was sealed for the key fetched as bob.pub.
    ASSERT_EQ(::unlink((m_scratch / "note.txt").c_str()), 0);
    ASSERT_EQ(Pellmar({"decrypt", "--key", KeyOf("bob"), "note.enp"}).m_nExitStatus, 0);
    EXPECT_EQ(ReadWholeFile(m_scratch / "note.txt"), "by url");
}

// A web server whose key.pub starts as alice's public key file and is then replaced by bob's key
// under alice's GUID, as someone on the way or on the server could.
TEST_F(PellmarCommandTest, RecordsAUrlsFirstKeyAndStopsWhenItChanges)
{
    // The test serves its own folder so that key.pub can be replaced between runs.
    const std::string site = m_scratch / "site";
    ASSERT_EQ(::mkdir(site.c_str(), 0755), 0);
    WriteWholeFile(site + "/key.pub", ReadWholeFile(PublicKeyOf("alice")));
    const CLocalServer web("http_server.py", {"--root", site, "--log", m_scratch / "web.log"});
    const std::string url = "http://" + web.GetAddress() + "/key.pub";
    const std::string knownKeys = DataFolder() + "/known_keys.conf";
    WriteWholeFile(m_scratch / "note.txt", "for alice");

    // First use of a URL is accepted, with a note on stderr naming the fingerprint it recorded.
    // The second run with the same key prints nothing at all; its --force is only for the existing
    // note.enp.
    const SProgramResult first = Pellmar({"encrypt", "--to", url, "note.txt"});
    ASSERT_EQ(first.m_nExitStatus, 0) << first.m_err;
    EXPECT_EQ(first.m_err, "pellmar: first use of the key at " + url +
                               ", recorded with fingerprint " + FingerprintOf("alice").HexText() +
                               "\n");
    const SProgramResult again = Pellmar({"encrypt", "--force", "--to", url, "note.txt"});
    EXPECT_EQ(again.m_nExitStatus, 0);
    EXPECT_EQ(again.m_err, "");
    // The record is kept to compare later: the refused runs must leave known_keys.conf byte for
    // byte as it is. Its entry lines end with CRLF, and the file has mode 0600.
    const std::string recorded = ReadWholeFile(knownKeys);
    EXPECT_NE(recorded.find("FINGERPRINT=" + FingerprintOf("alice").HexText() + "\r\nSEEN="),
              std::string::npos);
    EXPECT_EQ(ModeOf(knownKeys), 0600u);

    const std::string alicePublic = ReadWholeFile(PublicKeyOf("alice"));
    // The first 38 bytes of a public key file are its GUID line ("guid=", 32 GUID characters and a
    // newline: 5 + 32 + 1), so the served file now carries bob's key behind alice's GUID line.
    // Removing note.enp makes the refusal that follows about the key, not about an existing
    // output.
    WriteWholeFile(site + "/key.pub",
                   alicePublic.substr(0, 38) + ReadWholeFile(PublicKeyOf("bob")).substr(38));
    ASSERT_EQ(::unlink((m_scratch / "note.enp").c_str()), 0);
    // Status 3, and stderr must name the change, both fingerprints in hex, a "verified)" remark
    // and a ready --fingerprint option with bob's fingerprint in base64, single-quoted for the
    // shell.
    const SProgramResult changed = Pellmar({"encrypt", "--to", url, "note.txt"});
    EXPECT_EQ(changed.m_nExitStatus, 3);
    for (const std::string& shown :
         {"the key at " + url + " is not the one recorded for it; nothing was encrypted",
          FingerprintOf("alice").HexText(), FingerprintOf("bob").HexText(),
          std::string("verified)"), "--fingerprint '" + FingerprintOf("bob").Base64Text() + "'"})
        EXPECT_NE(changed.m_err.find(shown), std::string::npos) << shown << " in\n"
                                                                << changed.m_err;
    // Asking for alice's fingerprint does not help: the served key is bob's, so the run is refused
    // as not the one asked for, also with status 3.
    const SProgramResult wrong = Pellmar(
        {"encrypt", "--to", url, "--fingerprint", FingerprintOf("alice").HexText(), "note.txt"});
    EXPECT_EQ(wrong.m_nExitStatus, 3);
    EXPECT_NE(wrong.m_err.find("not the one asked for"), std::string::npos) << wrong.m_err;
    // After both refusals there is no container, no temp file, and the record is unchanged.
    EXPECT_FALSE(PathExists(m_scratch / "note.enp"));
    EXPECT_EQ(EntriesOf(DataFolder() + "/temp"), std::vector<std::string> {});
    EXPECT_EQ(ReadWholeFile(knownKeys), recorded);

    // Naming the served key's own fingerprint, here in base64 where the refused run used hex,
    // accepts it. known_keys.conf then holds bob's fingerprint and a VERIFIED=1 line, and the
    // plain run after it passes without the option.
    const SProgramResult accepted = Pellmar(
        {"encrypt", "--to", url, "--fingerprint", FingerprintOf("bob").Base64Text(), "note.txt"});
    ASSERT_EQ(accepted.m_nExitStatus, 0) << accepted.m_err;
    EXPECT_NE(ReadWholeFile(knownKeys).find("FINGERPRINT=" + FingerprintOf("bob").HexText() +
                                            "\r\nSEEN="),
              std::string::npos);
    EXPECT_NE(ReadWholeFile(knownKeys).find("VERIFIED=1\r\n"), std::string::npos);
    EXPECT_EQ(Pellmar({"encrypt", "--force", "--to", url, "note.txt"}).m_nExitStatus, 0);
    // Bob's key pair under alice's GUID (bytes 8 to 39 of a key pair file) opens it.
    const std::string bobAsAlice = m_scratch / "bob-as-alice.key";
    WriteWholeFile(bobAsAlice, ReadWholeFile(KeyOf("bob")).replace(8, 32, GuidOf("alice")));
    ASSERT_EQ(::unlink((m_scratch / "note.txt").c_str()), 0);
    // Restoring alice's text with this key pair shows the container was sealed with bob's key, the
    // one the swapped public key carried, and addressed to alice's GUID.
    ASSERT_EQ(Pellmar({"decrypt", "--key", bobAsAlice, "note.enp"}).m_nExitStatus, 0);
    EXPECT_EQ(ReadWholeFile(m_scratch / "note.txt"), "for alice");
}

// For a key file named by path, the fingerprint option is checked the same way, with status 3 on a
// mismatch; base64 and hex are both accepted. Nothing is recorded for a path.
TEST_F(PellmarCommandTest, AFileKeyMustMatchTheFingerprintAskedFor)
{
    WriteWholeFile(m_scratch / "note.txt", "for bob");
    const SProgramResult wrong = Pellmar({"encrypt", "--to", PublicKeyOf("bob"), "--fingerprint",
                                          FingerprintOf("alice").Base64Text(), "note.txt"});
    EXPECT_EQ(wrong.m_nExitStatus, 3);
    EXPECT_FALSE(PathExists(m_scratch / "note.enp"));
    const SProgramResult right = Pellmar({"encrypt", "--to", PublicKeyOf("bob"), "--fingerprint",
                                          FingerprintOf("bob").HexText(), "note.txt"});
    EXPECT_EQ(right.m_nExitStatus, 0) << right.m_err;
    EXPECT_TRUE(PathExists(m_scratch / "note.enp"));
    EXPECT_FALSE(PathExists(DataFolder() + "/known_keys.conf")) << "only URLs are recorded";
}

TEST_F(PellmarCommandTest, ShowsTheFingerprintOfEveryKindOfKeySource)
{
    const CLocalServer web("http_server.py",
                           {"--root", s_keys->Folder(), "--log", m_scratch / "web.log"});
    // For each source, the expected output is the source as given, then the GUID line, then the
    // hex fingerprint, with the base64 form on an indented line below it.
    const std::string expected = "  key GUID:     " + GuidOf("bob") +
                                 "\n  fingerprint:  " + FingerprintOf("bob").HexText() +
                                 "\n                " + FingerprintOf("bob").Base64Text() + "\n";
    for (const std::string& source :
         {PublicKeyOf("bob"), KeyOf("bob"), "http://" + web.GetAddress() + "/bob.pub"}) {
        const SProgramResult shown = Pellmar({"fingerprint", source});
        EXPECT_EQ(shown.m_nExitStatus, 0) << shown.m_err;
        EXPECT_EQ(shown.m_out, source + "\n" + expected);
        const SProgramResult inspected = Pellmar({"inspect", source});
        // find("http") != 0 means the source does not start with http, so inspect is checked only
        // for the two files. The search starts the expected text at "  fingerprint", which leaves
        // the GUID line out of the comparison.
        if (source.find("http") != 0) {
            EXPECT_NE(inspected.m_out.find(expected.substr(expected.find("  fingerprint"))),
                      std::string::npos)
                << inspected.m_out;
        }
    }
    WriteWholeFile(m_scratch / "note.txt", "x");
    ASSERT_EQ(Pellmar({"encrypt", "--to", PublicKeyOf("bob"), "note.txt"}).m_nExitStatus, 0);
    // A container is refused with status 1, and its path is echoed as given, with the ./ kept.
    const SProgramResult container = Pellmar({"fingerprint", "./note.enp"});
    EXPECT_EQ(container.m_nExitStatus, 1);
    EXPECT_EQ(container.m_err, "pellmar: ./note.enp: a container holds no public key\n");
}

TEST_F(PellmarCommandTest, ReplacesAnExistingOutputOnlyWhenForced)
{
    // README has no extension, so encrypt's default output is README.enp, and the existing
    // README.enp must survive a run without --force.
    WriteWholeFile(m_scratch / "README", "plain");
    WriteWholeFile(m_scratch / "README.enp", "old container");
    WriteWholeFile(m_scratch / "restored", "old");

    const SProgramResult refusedEncrypt =
        Pellmar({"encrypt", "--to", PublicKeyOf("alice"), "README"});
    EXPECT_EQ(refusedEncrypt.m_nExitStatus, 1);
    EXPECT_EQ(refusedEncrypt.m_err, "pellmar: README.enp exists; add --force to replace it\n");
    EXPECT_EQ(ReadWholeFile(m_scratch / "README.enp"), "old container");

    // With --force the old container is replaced. Decrypting into an existing file named by
    // --output is then refused in the same way, and is allowed only with --force, which writes the
    // plaintext over it.
    ASSERT_EQ(Pellmar({"encrypt", "--force", "--to", PublicKeyOf("alice"), "README"}).m_nExitStatus,
              0);
    const SProgramResult refusedDecrypt =
        Pellmar({"decrypt", "--key", KeyOf("alice"), "--output", "restored", "README.enp"});
    EXPECT_EQ(refusedDecrypt.m_nExitStatus, 1);
    EXPECT_EQ(refusedDecrypt.m_err, "pellmar: restored exists; add --force to replace it\n");
    EXPECT_EQ(ReadWholeFile(m_scratch / "restored"), "old");

    const SProgramResult forced = Pellmar(
        {"decrypt", "--key", KeyOf("alice"), "--output", "restored", "--force", "README.enp"});
    ASSERT_EQ(forced.m_nExitStatus, 0) << forced.m_err;
    EXPECT_EQ(ReadWholeFile(m_scratch / "restored"), "plain");
}

TEST_F(PellmarCommandTest, DecryptsWithTheUsersOwnKeyPairsWithoutWritingTheirList)
{
    // A list that announces more entries than it holds would be mended by a load that writes.
    const std::string keysConf =
        "TOTAL=3\r\n[0]\r\nNAME=Alice\r\nFILE=" + GuidOf("alice") + ".key\r\n";
    // The list is written exactly as given; decrypt without --key has to find alice's key pair
    // through it by the container's GUID.
    InstallOwnKeyPair("alice", keysConf);
    WriteWholeFile(m_scratch / "note.txt", "for alice");
    ASSERT_EQ(Pellmar({"encrypt", "--to", PublicKeyOf("alice"), "note.txt"}).m_nExitStatus, 0);
    ASSERT_EQ(::unlink((m_scratch / "note.txt").c_str()), 0);

    const SProgramResult decrypted = Pellmar({"decrypt", "note.enp"});
    ASSERT_EQ(decrypted.m_nExitStatus, 0) << decrypted.m_err;
    EXPECT_EQ(ReadWholeFile(m_scratch / "note.txt"), "for alice");
    // The byte-for-byte comparison shows the run read the list and never rewrote it.
    EXPECT_EQ(ReadWholeFile(DataFolder() + "/keys.conf"), keysConf);
}

TEST_F(PellmarCommandTest, SaysWhichKeyIsMissingAndWritesNothing)
{
    WriteWholeFile(m_scratch / "note.txt", "for bob");
    ASSERT_EQ(Pellmar({"encrypt", "--to", PublicKeyOf("bob"), "--output", "note.enp", "note.txt"})
                  .m_nExitStatus,
              0);
    ASSERT_EQ(::unlink((m_scratch / "note.txt").c_str()), 0);

    // With another key pair, the message names the GUID the container was sealed for and the key
    // pair file that was given.
    const SProgramResult withOtherKey = Pellmar({"decrypt", "--key", KeyOf("alice"), "note.enp"});
    EXPECT_EQ(withOtherKey.m_nExitStatus, 1);
    EXPECT_EQ(withOtherKey.m_err,
              "pellmar: cannot decrypt note.enp: the file was encrypted for key " + GuidOf("bob") +
                  ", but " + KeyOf("alice") + " holds another key\n");

    // Without --key and with no data folder at all, the message names the missing GUID and tells
    // the user what to do.
    const SProgramResult withoutOwnKeys = Pellmar({"decrypt", "note.enp"});
    EXPECT_EQ(withoutOwnKeys.m_nExitStatus, 1);
    EXPECT_EQ(withoutOwnKeys.m_err,
              "pellmar: cannot decrypt note.enp: no key pair of yours for key " + GuidOf("bob") +
                  ": import the key pair this file was encrypted for, or name "
                  "it with --key\n");
    EXPECT_FALSE(PathExists(m_scratch / "note.txt"));
    EXPECT_FALSE(PathExists(DataFolder() + "/keys.conf")) << "the list is read, never made";
}

// The data folder may come from a copy or a backup: a FIFO at keys.conf once blocked the open
// for ever. The run goes under timeout(1) so that a hang fails the test instead of stalling it.
TEST_F(PellmarCommandTest, NamesAKeyPairListThatIsNoRegularFileInsteadOfHanging)
{
    // The list is installed empty and then replaced by a FIFO with the same name. The encrypt run
    // still succeeds with the FIFO in place.
    InstallOwnKeyPair("alice", "");
    const std::string keysConf = DataFolder() + "/keys.conf";
    ASSERT_EQ(::unlink(keysConf.c_str()), 0);
    ASSERT_EQ(::mkfifo(keysConf.c_str(), 0600), 0);
    WriteWholeFile(m_scratch / "note.txt", "for alice");
    ASSERT_EQ(Pellmar({"encrypt", "--to", PublicKeyOf("alice"), "note.txt"}).m_nExitStatus, 0);
    ASSERT_EQ(::unlink((m_scratch / "note.txt").c_str()), 0);

    // The run goes through timeout with 20 seconds. A hang would end with timeout's own exit
    // status, never 1, so it fails the status check. no_proxy is not set because no URL is used.
    const SProgramResult refused =
        RunProgram("/usr/bin/timeout", {"20", PELLMAR_PROGRAM, "decrypt", "note.enp"},
                   m_scratch.Path(), {{"XDG_DATA_HOME", DataHome()}});
    EXPECT_EQ(refused.m_nExitStatus, 1);
    EXPECT_EQ(refused.m_err, "pellmar: cannot read your key pair list " + DataFolder() +
                                 "/keys.conf: not a regular file\n");
    EXPECT_FALSE(PathExists(m_scratch / "note.txt"));
}

// An entry of keys.conf whose file name leaves the keys folder has no key pair file: decryption
// does not read what it names, though a key pair file that fits stands there.
TEST_F(PellmarCommandTest, NeverReadsAKeyPairFileOutsideTheKeysFolder)
{
    const std::string guid = GuidOf("alice");
    // The FILE entry resolves from DataFolder/keys: GUID, then up five levels (keys, pellmar,
    // Talvex, data, scratch), which lands on scratch/alice.key, where a matching key pair is
    // written below.
    InstallOwnKeyPair("alice", "TOTAL=1\r\n[0]\r\nNAME=Alice\r\nFILE=" + guid +
                                   "/../../../../../alice.key\r\n");
    // The in-folder key file is removed, so the only fitting key pair is the one outside. The GUID
    // folder is made so that the first part of the entry's path exists and the ".." steps resolve
    // in the file system.
    ASSERT_EQ(::unlink((DataFolder() + "/keys/" + guid + ".key").c_str()), 0);
    ASSERT_EQ(::mkdir((DataFolder() + "/keys/" + guid).c_str(), 0700), 0);
    WriteWholeFile(m_scratch / "alice.key", ReadWholeFile(KeyOf("alice")));
    WriteWholeFile(m_scratch / "note.txt", "for alice");
    ASSERT_EQ(Pellmar({"encrypt", "--to", PublicKeyOf("alice"), "note.txt"}).m_nExitStatus, 0);
    ASSERT_EQ(::unlink((m_scratch / "note.txt").c_str()), 0);

    const SProgramResult refused = Pellmar({"decrypt", "note.enp"});
    EXPECT_EQ(refused.m_nExitStatus, 1);
    // rfind(prefix, 0) == 0 checks that the message starts with the prefix; the rest of the
    // message is not fixed here.
    EXPECT_EQ(refused.m_err.rfind(
                  "pellmar: cannot decrypt note.enp: no key pair of yours for key " + guid, 0),
              0u)
        << refused.m_err;
    EXPECT_FALSE(PathExists(m_scratch / "note.txt"));
}

// A USB stick's vfat has no hard links and no permissions: the never-replace step once failed
// there with "cannot write the key pair file" (link: EPERM), and so did the shared files' chmod.
TEST_F(PellmarCommandTest, WritesNewFilesOnAFileSystemWithoutHardLinks)
{
    // The vfat mount sits under the scratch folder; when it cannot be made, the test is skipped
    // with the reason the mount gives.
    const CVfatMount stick(m_scratch.Path());
    if (!stick.GetSkipReason().empty())
        GTEST_SKIP() << stick.GetSkipReason();
    const std::string pair = stick.Path() + "/k.exp";
    const std::string publicKey = stick.Path() + "/k.key";
    // Large enough to span several clusters: fusefat loses a write back into a file's first and
    // only cluster, which the container writer makes when it fills in the key block.
    const std::string content(40000, 'v');
    WriteWholeFile(m_scratch / "plain.txt", content);

    // keygen, encrypt and decrypt all write onto the mount, and the content must come back
    // unchanged.
    const SProgramResult made = Pellmar({"keygen", "--out", pair, "--public-out", publicKey});
    ASSERT_EQ(made.m_nExitStatus, 0) << made.m_err;
    EXPECT_EQ(ReadWholeFile(pair).substr(0, 4), "TVPS");
    const SProgramResult encrypted = Pellmar(
        {"encrypt", "--to", publicKey, "--output", stick.Path() + "/plain.enp", "plain.txt"});
    ASSERT_EQ(encrypted.m_nExitStatus, 0) << encrypted.m_err;
    const SProgramResult decrypted =
        Pellmar({"decrypt", "--key", pair, "--output", stick.Path() + "/back.txt",
                 stick.Path() + "/plain.enp"});
    ASSERT_EQ(decrypted.m_nExitStatus, 0) << decrypted.m_err;
    EXPECT_EQ(ReadWholeFile(stick.Path() + "/back.txt"), content);

    // The never-replace refusals must still work there: keygen onto the existing pair, and encrypt
    // onto the existing back.txt, which keeps its content. The exact listing of four names shows
    // that no temp file is left on the mount.
    const SProgramResult again = Pellmar({"keygen", "--out", pair});
    EXPECT_EQ(again.m_nExitStatus, 1);
    const SProgramResult notForced = Pellmar(
        {"encrypt", "--to", publicKey, "--output", stick.Path() + "/back.txt", "plain.txt"});
    EXPECT_EQ(notForced.m_nExitStatus, 1);
    EXPECT_EQ(ReadWholeFile(stick.Path() + "/back.txt"), content);
    EXPECT_EQ(EntriesOf(stick.Path()),
              (std::vector<std::string> {"back.txt", "k.exp", "k.key", "plain.enp"}));
}

// Two runs writing one output without --force: both once found the name free, both succeeded
// and the later replaced the earlier. Now the name is taken in one step that fails when taken.
TEST_F(PellmarCommandTest, OfTwoConcurrentRunsWritingOneOutputExactlyOneSucceeds)
{
    // Big enough that both runs pass the first check before either is done.
    WriteWholeFile(m_scratch / "big.bin", std::string(4 * 1024 * 1024, 'c'));
    // The race needs both runs to overlap, so it is tried five times. In each round, one run
    // starts on a new thread and the other on this thread at about the same moment.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        SProgramResult results[2];
        std::thread other([&] {
            results[1] = Pellmar({"encrypt", "--to", PublicKeyOf("alice"), "big.bin"});
        });
        results[0] = Pellmar({"encrypt", "--to", PublicKeyOf("alice"), "big.bin"});
        other.join();

        // The two booleans add up to the number of runs that succeeded, which must be exactly one.
        const int succeeded = (results[0].m_nExitStatus == 0) + (results[1].m_nExitStatus == 0);
        EXPECT_EQ(succeeded, 1) << results[0].m_err << results[1].m_err;
        for (const SProgramResult& result : results) {
            // The run that lost must report status 1 with the exists message, which shows it found
            // the name taken instead of replacing the other run's output.
            if (result.m_nExitStatus != 0) {
                EXPECT_EQ(result.m_nExitStatus, 1);
                EXPECT_EQ(result.m_err, "pellmar: big.enp exists; add --force to replace it\n");
            }
        }
        // Removing the container lets the next round start with the name free; this unlink fails
        // if neither run made it. Neither run may leave a temp file in the scratch folder.
        ASSERT_EQ(::unlink((m_scratch / "big.enp").c_str()), 0);
        EXPECT_EQ(m_scratch.CountTempFiles(), 0);
    }
}

// --force once let a file be encrypted onto itself, which left only a container for another.
TEST_F(PellmarCommandTest, NeverEncryptsAFileOntoItself)
{
    const std::string content = "the only copy";
    WriteWholeFile(m_scratch / "report.pdf", content);
    // The output is named as the file itself, as a hard link to it and as a symlink to it; each is
    // refused even with --force, and the message names the output as given.
    ASSERT_EQ(::link((m_scratch / "report.pdf").c_str(), (m_scratch / "hard").c_str()), 0);
    ASSERT_EQ(::symlink("report.pdf", (m_scratch / "soft").c_str()), 0);
    for (const char* output : {"report.pdf", "hard", "soft"}) {
        const SProgramResult refused = Pellmar(
            {"encrypt", "--to", PublicKeyOf("bob"), "--output", output, "--force", "report.pdf"});
        EXPECT_EQ(refused.m_nExitStatus, 1);
        EXPECT_EQ(refused.m_err, std::string("pellmar: cannot encrypt report.pdf: the output ") +
                                     output + " is the file to encrypt itself\n");
    }
    EXPECT_EQ(ReadWholeFile(m_scratch / "report.pdf"), content);
    // The folder keeps only the file, its two links and the data and temp entries; no container
    // was written.
    EXPECT_EQ(EntriesOf(m_scratch.Path()),
              (std::vector<std::string> {"data", "hard", "report.pdf", "soft", "temp"}));
}

TEST_F(PellmarCommandTest, RefusesFilesOfTheWrongKind)
{
    WriteWholeFile(m_scratch / "plain.txt", "not a key, not a container");
    // Each case gives a file of the wrong kind: plain text as a public key, a key pair file as a
    // public key, and a public key as a key pair. Each is refused with status 1 and its path as
    // given.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"encrypt", "--to", "./plain.txt", "plain.txt"},
         "pellmar: ./plain.txt is not a public key file\n"},
        {{"encrypt", "--to", KeyOf("alice"), "plain.txt"},
         "pellmar: " + KeyOf("alice") + " is not a public key file\n"},
        {{"decrypt", "--key", PublicKeyOf("alice"), "plain.txt"},
         "pellmar: " + PublicKeyOf("alice") + " is not a key pair file\n"},
    };
    for (const auto& [arguments, message] : cases) {
        const SProgramResult refused = Pellmar(arguments);
        EXPECT_EQ(refused.m_nExitStatus, 1);
        EXPECT_EQ(refused.m_err, message);
    }
    // With a real key pair and a plain file, only the start of the decrypt message is fixed.
    const SProgramResult notAContainer = Pellmar({"decrypt", "--key", KeyOf("alice"), "plain.txt"});
    EXPECT_EQ(notAContainer.m_nExitStatus, 1);
    EXPECT_EQ(notAContainer.m_err.rfind("pellmar: cannot decrypt plain.txt: ", 0), 0u)
        << notAContainer.m_err;
}

// Several files in one call, each to its default output or all into one folder. The files are
// large enough that a progress bar would have been drawn, had stderr been a terminal: in a pipe
// there is none.
TEST_F(PellmarCommandTest, EncryptsAndDecryptsSeveralFilesInOneCall)
{
    for (const char* folder : {"a", "b", "sealed", "restored"})
        ASSERT_EQ(::mkdir((m_scratch / folder).c_str(), 0755), 0);
    // 3 << 20 is 3 MiB and 2 << 20 is 2 MiB, large enough for a progress bar to be drawn on a
    // terminal.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a/report.doc", std::string(3 << 20, 'a')},
        {"b/notes.txt", std::string(2 << 20, 'b')},
        {"README", "short"},
    };
    for (const auto& [name, content] : files)
        WriteWholeFile(m_scratch / name, content);

    // With stderr a pipe, the run writes nothing there: no progress and no other text. Each
    // container lands beside its source.
    const SProgramResult besideEach =
        Pellmar({"encrypt", "--to", PublicKeyOf("bob"), "a/report.doc", "b/notes.txt", "README"});
    ASSERT_EQ(besideEach.m_nExitStatus, 0) << besideEach.m_err;
    EXPECT_EQ(besideEach.m_err, "");
    for (const char* container : {"a/report.enp", "b/notes.enp", "README.enp"})
        EXPECT_TRUE(PathExists(m_scratch / container)) << container;

    // --output-dir puts all three containers into sealed by their base names.
    const SProgramResult intoFolder =
        Pellmar({"encrypt", "--to", PublicKeyOf("bob"), "--output-dir", "sealed", "a/report.doc",
                 "b/notes.txt", "README"});
    ASSERT_EQ(intoFolder.m_nExitStatus, 0) << intoFolder.m_err;
    EXPECT_EQ(EntriesOf(m_scratch / "sealed"),
              (std::vector<std::string> {"README.enp", "notes.enp", "report.enp"}));

    const SProgramResult decrypted =
        Pellmar({"decrypt", "--key", KeyOf("bob"), "--output-dir", "restored", "sealed/report.enp",
                 "sealed/notes.enp", "sealed/README.enp"});
    ASSERT_EQ(decrypted.m_nExitStatus, 0) << decrypted.m_err;
    EXPECT_EQ(decrypted.m_err, "");
    // Decrypt prints one Restored line per file, with the output folder in the path, in the order
    // the arguments were given.
    EXPECT_EQ(decrypted.m_out, "Restored restored/report.doc\nRestored restored/notes.txt\n"
                               "Restored restored/README\n");
    for (const auto& [name, content] : files) {
        // The name after the first slash is taken; for README, find gives npos and npos + 1 wraps
        // to 0, so the whole name is kept.
        const std::string restored = m_scratch / ("restored/" + name.substr(name.find('/') + 1));
        EXPECT_EQ(ReadWholeFile(restored), content) << restored;
    }
    EXPECT_EQ(EntriesOf(DataFolder() + "/temp"), std::vector<std::string> {});
}

// A file that fails is reported by name and the others go on; the exit status says that one
// failed.
TEST_F(PellmarCommandTest, OneFailingFileDoesNotStopTheOthers)
{
    WriteWholeFile(m_scratch / "good.txt", "good");
    WriteWholeFile(m_scratch / "taken.txt", "taken");
    WriteWholeFile(m_scratch / "taken.enp", "in the way");

    // missing.txt fails to open and taken.txt is refused, yet good.txt is still encrypted, and the
    // overall status is 1. The messages are searched anywhere in stderr, so their order is not
    // fixed.
    const SProgramResult encrypted =
        Pellmar({"encrypt", "--to", PublicKeyOf("alice"), "missing.txt", "taken.txt", "good.txt"});
    EXPECT_EQ(encrypted.m_nExitStatus, 1);
    EXPECT_NE(encrypted.m_err.find("pellmar: taken.enp exists; add --force to replace it\n"),
              std::string::npos)
        << encrypted.m_err;
    EXPECT_NE(encrypted.m_err.find("pellmar: cannot encrypt missing.txt: "), std::string::npos)
        << encrypted.m_err;
    EXPECT_EQ(ReadWholeFile(m_scratch / "taken.enp"), "in the way");
    EXPECT_FALSE(PathExists(m_scratch / "missing.enp"));
    ASSERT_TRUE(PathExists(m_scratch / "good.enp"));

    ASSERT_EQ(::unlink((m_scratch / "good.txt").c_str()), 0);
    // taken.txt is no container, so it fails, while good.enp is still restored and reported on
    // stdout; the status is again 1.
    const SProgramResult decrypted =
        Pellmar({"decrypt", "--key", KeyOf("alice"), "taken.txt", "good.enp"});
    EXPECT_EQ(decrypted.m_nExitStatus, 1);
    EXPECT_EQ(decrypted.m_err.rfind("pellmar: cannot decrypt taken.txt: ", 0), 0u)
        << decrypted.m_err;
    EXPECT_EQ(decrypted.m_out, "Restored good.txt\n");
    EXPECT_EQ(ReadWholeFile(m_scratch / "good.txt"), "good");
    EXPECT_EQ(EntriesOf(DataFolder() + "/temp"), std::vector<std::string> {});
}

// Two files of one call that would have the same output: the second is refused, even with
// --force, instead of replacing what the first made.
TEST_F(PellmarCommandTest, TwoFilesOfOneCallNeverWriteTheSameOutput)
{
    for (const char* folder : {"a", "b", "out", "back"})
        ASSERT_EQ(::mkdir((m_scratch / folder).c_str(), 0755), 0);
    WriteWholeFile(m_scratch / "a/same.txt", "first");
    WriteWholeFile(m_scratch / "b/same.txt", "second");

    // Both sources have the base name same.txt, so both map to out/same.enp. The second is refused
    // even with --force, and the message names the output the call already wrote.
    const SProgramResult encrypted = Pellmar({"encrypt", "--force", "--to", PublicKeyOf("alice"),
                                              "--output-dir", "out", "a/same.txt", "b/same.txt"});
    EXPECT_EQ(encrypted.m_nExitStatus, 1);
    EXPECT_EQ(
        encrypted.m_err,
        "pellmar: cannot encrypt b/same.txt: out/same.enp was written by this call already\n");

    // out/./same.enp names the same container again, so both inputs map to back/same.txt. The
    // second is refused without the "cannot decrypt" prefix, and the file keeps the text of
    // a/same.txt.
    const SProgramResult decrypted =
        Pellmar({"decrypt", "--force", "--key", KeyOf("alice"), "--output-dir", "back",
                 "out/same.enp", "out/./same.enp"});
    EXPECT_EQ(decrypted.m_nExitStatus, 1);
    EXPECT_EQ(decrypted.m_err, "pellmar: back/same.txt was written by this call already\n");
    EXPECT_EQ(ReadWholeFile(m_scratch / "back/same.txt"), "first");
}

TEST_F(PellmarCommandTest, OutputFolderMustBeThere)
{
    WriteWholeFile(m_scratch / "note.txt", "x");
    // nowhere does not exist. For decrypt, the folder named is a regular file. note.enp was never
    // made, yet the error is about the folder, so the folder is checked before any container is
    // opened.
    const SProgramResult encrypt =
        Pellmar({"encrypt", "--to", PublicKeyOf("alice"), "--output-dir", "nowhere", "note.txt"});
    EXPECT_EQ(encrypt.m_nExitStatus, 1);
    EXPECT_EQ(encrypt.m_err, "pellmar: nowhere is not a folder\n");
    const SProgramResult decrypt =
        Pellmar({"decrypt", "--key", KeyOf("alice"), "--output-dir", "note.txt", "note.enp"});
    EXPECT_EQ(decrypt.m_nExitStatus, 1);
    EXPECT_EQ(decrypt.m_err, "pellmar: note.txt is not a folder\n");
}

TEST_F(PellmarCommandTest, UsageErrorsExitWithTwoAndShowTheUsage)
{
    // A command without its FILE prints the error and then the usage text on stderr, and exits
    // with status 2.
    const SProgramResult wrong = Pellmar({"encrypt", "--to", PublicKeyOf("alice")});
    EXPECT_EQ(wrong.m_nExitStatus, 2);
    EXPECT_EQ(
        wrong.m_err.rfind("pellmar: encrypt needs at least one FILE\nusage: pellmar keygen", 0), 0u)
        << wrong.m_err;

    const SProgramResult help = Pellmar({"--help"});
    EXPECT_EQ(help.m_nExitStatus, 0);
    EXPECT_EQ(help.m_out.rfind("usage: pellmar", 0), 0u);

    // Nothing to do is wrong usage too: a script that lost its arguments must not pass.
    const SProgramResult nothing = Pellmar({});
    EXPECT_EQ(nothing.m_nExitStatus, 2);
    EXPECT_EQ(nothing.m_out, "");
    EXPECT_EQ(nothing.m_err, "pellmar: a command is needed\n" + help.m_out);
}

TEST_F(PellmarCommandTest, TellsItsVersionAndEachCommandsUsage)
{
    // The version line is built from the same kPellmarVersion constant the program is built with.
    const SProgramResult version = Pellmar({"--version"});
    EXPECT_EQ(version.m_nExitStatus, 0);
    EXPECT_EQ(version.m_out, std::string("pellmar ") + kPellmarVersion + "\n");
    EXPECT_EQ(version.m_err, "");

    // Each command's usage is the same whether asked for as "help NAME" or as "NAME --help"; help
    // for an unknown command exits with 2.
    for (const std::string name :
         {"keygen", "encrypt", "decrypt", "inspect", "fingerprint", "help"}) {
        const SProgramResult asked = Pellmar({"help", name});
        const SProgramResult option = Pellmar({name, "--help"});
        EXPECT_EQ(asked.m_nExitStatus, 0) << name;
        EXPECT_EQ(asked.m_out.rfind("usage: pellmar " + name, 0), 0u) << asked.m_out;
        EXPECT_EQ(asked.m_err, "") << name;
        EXPECT_EQ(option.m_nExitStatus, 0) << name;
        EXPECT_EQ(option.m_out, asked.m_out) << name;
    }
    EXPECT_EQ(Pellmar({"help", "shred"}).m_nExitStatus, 2);
}

// inspect reads each file without a key; the data size counts the chunk records' heads (one RSA
// block of 256 bytes for the first 16 bytes of a chunk's ciphertext) and tails.
TEST_F(PellmarCommandTest, InspectsContainersAndKeyFilesWithoutAKey)
{
    // One call encrypts both files; the empty one gives a container with zero chunks and zero data
    // bytes.
    WriteWholeFile(m_scratch / "report.doc", std::string(20000, 'r'));
    WriteWholeFile(m_scratch / "empty.txt", "");
    ASSERT_EQ(
        Pellmar({"encrypt", "--to", PublicKeyOf("bob"), "report.doc", "empty.txt"}).m_nExitStatus,
        0);

    // Each listed fragment is searched anywhere in stdout, so only "  created:      " is fixed for
    // the time that varies. For report.enp, the ciphertext is 8208 + 8208 + 3632 = 20048 bytes,
    // plus 3 × 240 = 720, which gives 20768 bytes.
    const struct {
        std::string m_file;
        std::vector<std::string> m_lines; // each must be in the output
    } cases[] = {
        // Chunks of 8192, 8192 and 3616 bytes give 8208, 8208 and 3632 bytes of ciphertext.
        {"report.enp",
         {"report.enp: container\n", "  source name:  report.doc\n",
          "  key GUID:     " + GuidOf("bob") + "\n", "  chunks:       3\n",
          "  data size:    " + std::to_string(8208 + 8208 + 3632 + 3 * 240) + " bytes\n"}},
        {"empty.enp",
         {"  source name:  empty.txt\n", "  chunks:       0\n", "  data size:    0 bytes\n"}},
        {KeyOf("alice"),
         {KeyOf("alice") + ": key pair file\n", "  key GUID:     " + GuidOf("alice") + "\n",
          "  created:      ", "  key size:     2048 bits\n"}},
        {PublicKeyOf("bob"),
         {PublicKeyOf("bob") + ": public key file\n", "  key GUID:     " + GuidOf("bob") + "\n",
          "  key size:     2048 bits\n"}},
    };
    for (const auto& [file, lines] : cases) {
        const SProgramResult shown = Pellmar({"inspect", file});
        EXPECT_EQ(shown.m_nExitStatus, 0) << file << ": " << shown.m_err;
        for (const std::string& line : lines)
            EXPECT_NE(shown.m_out.find(line), std::string::npos) << line << "in\n" << shown.m_out;
    }
    // The time line shows the source's time as the window program shows times.
    EXPECT_NE(Pellmar({"inspect", "report.enp"}).m_out.find("  time:         "), std::string::npos);
}

TEST_F(PellmarCommandTest, InspectRefusesOtherFilesWithTheReadersReason)
{
    WriteWholeFile(m_scratch / "report.doc", std::string(20000, 'r'));
    ASSERT_EQ(Pellmar({"encrypt", "--to", PublicKeyOf("bob"), "report.doc"}).m_nExitStatus, 0);
    // The real files are read so that the cases below can cut or alter them.
    const std::string container = ReadWholeFile(m_scratch / "report.enp");
    const std::string pair = ReadWholeFile(KeyOf("bob"));
    const std::string publicKey = ReadWholeFile(PublicKeyOf("bob"));
    ASSERT_EQ(::mkdir((m_scratch / "folder").c_str(), 0700), 0);

    // "TVPE" is 4 bytes against a 64-byte header. "TVPS" plus 40 bytes is 44 against a 68-byte
    // header. The key pair loses its last byte. The public key's GUID line is replaced by one with
    // 32 'g' characters, or is followed by only a BEGIN line.
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "not a container, key pair file or public key file"},
        {"TVPE", "not a container (shorter than its 64-byte header)"},
        {container.substr(0, container.size() - 100),
         "damaged container (cut short in the data section)"},
        {"TVPS" + pair.substr(4, 40), "not a key pair file (shorter than its 68-byte header)"},
        {pair.substr(0, pair.size() - 1), "damaged key pair file (cut short in its key texts)"},
        {"guid=" + std::string(32, 'g') + "\n" + publicKey.substr(38),
         "not a public key file (its first line is not \"guid=\" and a key GUID)"},
        {publicKey.substr(0, 38) + "-----BEGIN RSA PUBLIC KEY-----\n",
         "damaged public key file (no RSA public key behind its GUID line)"},
    };
    // The same name odd is rewritten for each case; each run must exit with 1, print nothing on
    // stdout and give exactly the reader's reason on stderr.
    for (const auto& [content, reason] : cases) {
        WriteWholeFile(m_scratch / "odd", content);
        const SProgramResult refused = Pellmar({"inspect", "odd"});
        EXPECT_EQ(refused.m_nExitStatus, 1) << reason;
        EXPECT_EQ(refused.m_err, "pellmar: odd: " + reason + "\n");
        EXPECT_EQ(refused.m_out, "");
    }

    // Each file is told about; one that is none of the program's makes the status 1.
    const SProgramResult several = Pellmar({"inspect", "folder", "report.enp", "missing"});
    EXPECT_EQ(several.m_nExitStatus, 1);
    EXPECT_EQ(several.m_out.rfind("report.enp: container\n", 0), 0u) << several.m_out;
    EXPECT_EQ(several.m_err, "pellmar: folder: not a regular file\n"
                             "pellmar: missing: cannot open it: No such file or directory\n");
}

} // namespace
