// The known keys as `pellmar encrypt` and `pellmar dest add` keep them and `pellmar known` shows
// and changes them, against a real local web server whose key changes: every spelling of a URL
// meets the key recorded for it, and a damaged known_keys.conf stops the encryption instead of
// being read as empty.
#include "support/local_server.h"
#include "support/program_key_pairs.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class PellmarKnownKeyTest : public ::testing::Test {
protected:
    // Two key pairs made once with `pellmar keygen`.
    static void SetUpTestSuite()
    {
        s_keys = new CProgramKeyPairs(PELLMAR_PROGRAM, {"alice", "bob"});
    }
    static void TearDownTestSuite()
    {
        delete s_keys;
        s_keys = nullptr;
    }

    // The site serves bob's public key as bob.key until Replace.
    PellmarKnownKeyTest()
    {
        ::mkdir(Site().c_str(), 0755);
        WriteWholeFile(Site() + "/bob.key", ReadWholeFile(s_keys->PublicKeyFile("bob")));
        WriteWholeFile(m_scratch / "note.txt", "for bob");
    }

    std::string Site() const { return m_scratch / "site"; }
    // Someone puts alice's key where bob's was.
    void Replace() const
    {
        WriteWholeFile(Site() + "/bob.key", ReadWholeFile(s_keys->PublicKeyFile("alice")));
    }

    SProgramResult Pellmar(const std::vector<std::string>& arguments)
    {
        // no_proxy: requests for the local test server must never go to a proxy of the machine.
        return RunProgram(PELLMAR_PROGRAM, arguments, m_scratch.Path(),
                          {{"XDG_DATA_HOME", m_scratch / "data"}, {"no_proxy", "*"}});
    }
    SProgramResult Encrypt(const std::string& url)
    {
        return Pellmar({"encrypt", "--force", "--to", url, "note.txt"});
    }

    static CKeyFingerprint FingerprintOf(const char* name) { return s_keys->FingerprintOf(name); }
    // The line `known list` gives for name's key recorded for url, but for its first-seen time.
    static std::string ListedKey(const std::string& url, const char* name, bool verified)
    {
        return url + '\t' + s_keys->GuidOf(name) + '\t' + FingerprintOf(name).Base64Text() +
               "\t<seen>\t" + (verified ? "verified" : "not verified") + '\n';
    }
    // What `known list` gives, with each first-seen time (the fourth field) put as <seen>.
    SProgramResult KnownList()
    {
        SProgramResult listed = Pellmar({"known", "list"});
        listed.m_out = std::regex_replace(
            listed.m_out,
            std::regex("^([^\t\n]*\t[^\t\n]*\t[^\t\n]*)\t[^\t\n]*\t", std::regex::multiline),
            "$1\t<seen>\t");
        return listed;
    }
    std::string KnownKeys() const { return m_scratch / "data/Talvex/pellmar/known_keys.conf"; }

    CScratchFolder m_scratch;
    static CProgramKeyPairs* s_keys;
};

CProgramKeyPairs* PellmarKnownKeyTest::s_keys = nullptr;

TEST_F(PellmarKnownKeyTest, EverySpellingOfAUrlMeetsTheKeyRecordedForIt)
{
    const CLocalServer web("http_server.py", {"--root", Site(), "--log", m_scratch / "web.log"});
    const std::string host = "http://127.0.0.1:";
    const std::string port = std::to_string(web.GetPort());
    const std::string url = host + port + "/bob.key";
    const SProgramResult first = Encrypt(url);
    ASSERT_EQ(first.m_nExitStatus, 0) << first.m_err;
    const std::string recorded = ReadWholeFile(KnownKeys());

    Replace();
    for (const std::string& spelling :
         {host + port + "/./bob.key", host + port + "/%62ob.key", url + "#x",
          host + "0" + port + "/bob.key", url + "?", host + port + "/site/../bob.key",
          "http://127.0.0.1:" + port + "/bob.k%65y#"}) {
        SCOPED_TRACE(spelling);
        const SProgramResult changed = Encrypt(spelling);
        EXPECT_EQ(changed.m_nExitStatus, 3) << changed.m_err;
        EXPECT_NE(changed.m_err.find("is not the one recorded for it"), std::string::npos)
            << changed.m_err;
    }
    EXPECT_EQ(ReadWholeFile(KnownKeys()), recorded);
}

// A port past 65535 or with more than digits once reached another port (the number's low 16
// bits, the digits in front): such a URL is refused before anything is asked of any server.
TEST_F(PellmarKnownKeyTest, APortThatIsNoPortMakesTheUrlInvalid)
{
    const CLocalServer web("http_server.py", {"--root", Site(), "--log", m_scratch / "web.log"});
    const std::string port = std::to_string(web.GetPort());
    for (const std::string& spelling :
         {std::to_string(web.GetPort() + 65536), port + "abc", std::string("0"), "-" + port}) {
        SCOPED_TRACE(spelling);
        const std::string url = "http://127.0.0.1:" + spelling + "/bob.key";
        const SProgramResult refused = Encrypt(url);
        EXPECT_EQ(refused.m_nExitStatus, 1);
        EXPECT_EQ(refused.m_err, "pellmar: cannot download the public key from " + url +
                                     ": not an http or https URL\n");
    }
    EXPECT_EQ(ReadWholeFile(m_scratch / "web.log"), "");
    EXPECT_FALSE(PathExists(KnownKeys()));
    EXPECT_FALSE(PathExists(m_scratch / "note.enp"));
}

struct SDamage {
    const char* m_name;
    std::string m_content;
    std::string m_reason;
};

// Each damaged known_keys.conf refuses the encryption with its path and why, and stays as it was;
// read as empty, it would have let alice's key in as a first use and recorded it over bob's.
TEST_F(PellmarKnownKeyTest, ADamagedKnownKeysFileRefusesTheEncryptionAndStaysAsItWas)
{
    const CLocalServer web("http_server.py", {"--root", Site(), "--log", m_scratch / "web.log"});
    const std::string url = "http://" + web.GetAddress() + "/bob.key";
    ASSERT_EQ(Encrypt(url).m_nExitStatus, 0);
    ASSERT_EQ(::unlink((m_scratch / "note.enp").c_str()), 0);
    const std::string good = ReadWholeFile(KnownKeys());
    const std::string entry = good.substr(good.find("[0]"));
    Replace();

    const SDamage damages[] = {
        {"no TOTAL", entry, "it does not begin with a valid TOTAL= line"},
        {"TOTAL=0 before entries", "TOTAL=0\r\n" + entry,
         "line 2: more entries than the 0 its TOTAL= line announces"},
        {"garbage",
         "\x7f"
         "ELF\x02\x01\x01 garbage\n\n",
         "it does not begin with a valid TOTAL= line"},
        {"cut short", good.substr(0, good.size() - 2), "it is cut short after line 7"},
        {"cut before its last entry", "TOTAL=2\r\n" + entry, "line 8 should be [1]"},
        {"a bad mark", good.substr(0, good.size() - 3) + "x\r\n",
         "line 7 should be VERIFIED=0 or VERIFIED=1"},
    };
    for (const SDamage& damage : damages) {
        SCOPED_TRACE(damage.m_name);
        WriteWholeFile(KnownKeys(), damage.m_content);
        const SProgramResult refused = Encrypt(url);
        EXPECT_EQ(refused.m_nExitStatus, 1);
        EXPECT_EQ(refused.m_err, "pellmar: cannot read the known keys; nothing was encrypted\n  " +
                                     KnownKeys() + ": " + damage.m_reason + "\n");
        EXPECT_EQ(ReadWholeFile(KnownKeys()), damage.m_content);
        EXPECT_FALSE(PathExists(m_scratch / "note.enp"));
    }

    // A folder, and a FIFO that no one writes to (read, it would hang), in the file's place.
    ASSERT_EQ(::unlink(KnownKeys().c_str()), 0);
    ASSERT_EQ(::mkdir(KnownKeys().c_str(), 0700), 0);
    WriteWholeFile(KnownKeys() + "/inside", "kept");
    SProgramResult refused = Encrypt(url);
    EXPECT_EQ(refused.m_nExitStatus, 1);
    EXPECT_NE(refused.m_err.find(KnownKeys() + ": "), std::string::npos) << refused.m_err;
    EXPECT_EQ(ReadWholeFile(KnownKeys() + "/inside"), "kept");
    ASSERT_EQ(::unlink((KnownKeys() + "/inside").c_str()), 0);
    ASSERT_EQ(::rmdir(KnownKeys().c_str()), 0);
    ASSERT_EQ(::mkfifo(KnownKeys().c_str(), 0600), 0);
    refused = Encrypt(url);
    EXPECT_EQ(refused.m_nExitStatus, 1);
    EXPECT_NE(refused.m_err.find(KnownKeys() + ": "), std::string::npos) << refused.m_err;
    struct stat status {};
    EXPECT_EQ(::stat(KnownKeys().c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
    EXPECT_FALSE(PathExists(m_scratch / "note.enp"));
}

// The known keys on the command line, the way a user meets a changed key: dest add records Bob's
// key as a first use and shows its fingerprint; once the server gives another key, adding a
// destination under another spelling of the URL is refused, --fingerprint accepts the new key as
// verified, and known list, verify and forget show and change the record.
TEST_F(PellmarKnownKeyTest, KnownKeysAreShownVerifiedAndForgottenOnTheCommandLine)
{
    const CLocalServer web("http_server.py", {"--root", Site(), "--log", m_scratch / "web.log"});
    const std::string url = "http://" + web.GetAddress() + "/bob.key";
    const std::string spelling = "http://" + web.GetAddress() + "/./b%6Fb.key";

    const SProgramResult added = Pellmar({"dest", "add", "Bob", url});
    ASSERT_EQ(added.m_nExitStatus, 0) << added.m_err;
    EXPECT_EQ(added.m_err, "pellmar: first use of the key at " + url +
                               ", recorded with fingerprint " + FingerprintOf("bob").HexText() +
                               "\n");
    SProgramResult listed = KnownList();
    EXPECT_EQ(listed.m_nExitStatus, 0) << listed.m_err;
    EXPECT_EQ(listed.m_out, ListedKey(url, "bob", false));

    Replace();
    const std::string before = ReadWholeFile(KnownKeys());
    const SProgramResult refused = Pellmar({"dest", "add", "Bob at home", spelling});
    EXPECT_EQ(refused.m_nExitStatus, 3);
    EXPECT_EQ(refused.m_err.rfind("pellmar: the key at " + spelling +
                                      " is not the one recorded for it; the destination was not "
                                      "added\n",
                                  0),
              0u)
        << refused.m_err;
    EXPECT_NE(refused.m_err.find("if it is theirs, add it again with --fingerprint '" +
                                 FingerprintOf("alice").Base64Text() + "'"),
              std::string::npos)
        << refused.m_err;
    EXPECT_EQ(ReadWholeFile(KnownKeys()), before);
    EXPECT_EQ(Pellmar({"dest", "list"}).m_out, "Bob\t" + url + "\n");

    // The user compared alice's fingerprint, now at bob's URL, with its owner.
    const SProgramResult accepted =
        Pellmar({"dest", "add", "--fingerprint", FingerprintOf("alice").HexText(), "Bob at home",
                 spelling});
    EXPECT_EQ(accepted.m_nExitStatus, 0) << accepted.m_err;
    EXPECT_EQ(KnownList().m_out, ListedKey(url, "alice", true));

    // verify checks the fingerprint it is given against the record, by name or any spelling.
    EXPECT_EQ(Pellmar({"known", "forget", spelling}).m_nExitStatus, 0);
    EXPECT_EQ(KnownList().m_out, "");
    ASSERT_EQ(Encrypt(url).m_nExitStatus, 0);
    EXPECT_EQ(KnownList().m_out, ListedKey(url, "alice", false));
    const std::string unverified = ReadWholeFile(KnownKeys());
    const SProgramResult wrong =
        Pellmar({"known", "verify", "--fingerprint", FingerprintOf("bob").Base64Text(), "Bob"});
    EXPECT_EQ(wrong.m_nExitStatus, 3);
    EXPECT_EQ(wrong.m_err, "pellmar: the key recorded for " + url + " has the fingerprint " +
                               FingerprintOf("alice").HexText() +
                               ", not the one given; it was not marked verified\n");
    EXPECT_EQ(ReadWholeFile(KnownKeys()), unverified);
    const SProgramResult right = Pellmar(
        {"known", "verify", "--fingerprint", FingerprintOf("alice").Base64Text(), "Bob at home"});
    EXPECT_EQ(right.m_nExitStatus, 0) << right.m_err;
    EXPECT_EQ(KnownList().m_out, ListedKey(url, "alice", true));

    EXPECT_EQ(Pellmar({"known", "forget", "Bob"}).m_nExitStatus, 0);
    EXPECT_EQ(KnownList().m_out, "");
    const std::string forgotten = ReadWholeFile(KnownKeys());
    const std::pair<std::string, std::string> refusals[] = {
        {"Bob", "pellmar: no key is recorded for " + url + "\n"},
        {"Nobody", "pellmar: Nobody is not one of your destinations\n"},
        {"./site/bob.key",
         "pellmar: ./site/bob.key is a file; keys are recorded only for the URLs of "
         "destinations\n"},
        {"ftp://127.0.0.1/bob.key",
         "pellmar: ftp://127.0.0.1/bob.key is not an http:// or https:// URL\n"},
    };
    for (const auto& [value, message] : refusals) {
        for (const char* command : {"verify", "forget"}) {
            SCOPED_TRACE(std::string(command) + " " + value);
            const SProgramResult result = Pellmar({"known", command, value});
            EXPECT_EQ(result.m_nExitStatus, 1);
            EXPECT_EQ(result.m_err, message);
        }
    }
    EXPECT_EQ(ReadWholeFile(KnownKeys()), forgotten);
}

// A damaged known_keys.conf is named with why by known list too, and left as it is.
TEST_F(PellmarKnownKeyTest, KnownListNamesADamagedFile)
{
    ASSERT_EQ(KnownList().m_out, "");
    WriteWholeFile(KnownKeys(), "TOTAL=0\r\n[0]\r\n");
    const SProgramResult listed = KnownList();
    EXPECT_EQ(listed.m_nExitStatus, 1);
    EXPECT_EQ(listed.m_err, "pellmar: cannot read " + KnownKeys() +
                                ": line 2: more entries than the 0 its TOTAL= line announces\n");
    EXPECT_EQ(ReadWholeFile(KnownKeys()), "TOTAL=0\r\n[0]\r\n");
}

} // namespace
