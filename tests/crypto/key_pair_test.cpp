#include "crypto/key_pair.h"

#include "support/key_test_support.h"
#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "util/time_stamp.h"

#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr const char* kStamp = "20240229235959123";

std::string Padded(const std::string& text, std::size_t size)
{
    return text + std::string(size - text.size(), '\n');
}

// Runs step in a child process that has a terminal of its own, where OpenSSL would ask for a pass
// phrase. Should step wait there for an answer, a watchdog ends the child (OpenSSL catches the
// usual signals while it prompts) and the test fails.
bool RunWithTerminal(const std::function<bool()>& step)
{
    return RunInChildProcess([&] {
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::seconds(60));
            ::_exit(3);
        }).detach();
        if (::setsid() < 0)
            return false;
        const int terminal = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
            return false;
        // The first terminal a session leader opens becomes its controlling terminal.
        if (::open(::ptsname(terminal), O_RDWR) < 0)
            return false;
        return step();
    });
}

// The shared key pair's file, saved once, and its two PEM blocks.
class KeyPairFileTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        CScratchFolder scratch;
        ASSERT_TRUE(CopyOfSharedKeyPair()->SaveFile(scratch / "pair"));
        s_file = ReadWholeFile(scratch / "pair");
        ASSERT_TRUE(SplitKeyPairFile(s_file, s_publicPem, s_privatePem));
    }

    std::string Guid() const { return SharedKeyPair().GetGuid(); }

    // Writes content to a file and loads it.
    std::unique_ptr<CKeyPair> Load(const std::string& content)
    {
        WriteWholeFile(m_scratch / "case", content);
        return LoadKeyPairFile(m_scratch / "case");
    }

    static std::string s_file;
    static std::string s_publicPem;
    static std::string s_privatePem;
    CScratchFolder m_scratch;
    CKeysFolderScope m_keys {m_scratch / "keys"};
};

std::string KeyPairFileTest::s_file;
std::string KeyPairFileTest::s_publicPem;
std::string KeyPairFileTest::s_privatePem;

TEST_F(KeyPairFileTest, SaveFileWritesTheLayoutPrivatelyAndStampsThePair)
{
    std::unique_ptr<CKeyPair> pair = CopyOfSharedKeyPair();
    pair->SetCreated("20000101000000000");
    std::string before;
    std::string after;
    ASSERT_TRUE(MakeTimeStamp(before));
    ASSERT_TRUE(pair->SaveFile(m_scratch / "pair.key"));
    ASSERT_TRUE(MakeTimeStamp(after));

    const std::string bytes = ReadWholeFile(m_scratch / "pair.key");
    std::string publicPem;
    std::string privatePem;
    ASSERT_TRUE(SplitKeyPairFile(bytes, publicPem, privatePem));
    EXPECT_EQ(bytes.size(), 68 + publicPem.size() + privatePem.size());
    EXPECT_EQ(bytes.substr(0, 8), std::string("TVPS\x01\x00\x00\x00", 8));
    EXPECT_EQ(bytes.substr(8, 32), Guid());
    const std::string stamp = bytes.substr(40, 17);
    EXPECT_EQ(pair->GetCreated(), stamp);
    EXPECT_LE(before, stamp);
    EXPECT_LE(stamp, after);
    EXPECT_EQ(bytes.substr(57, 3), std::string(3, '\0'));
    EXPECT_EQ(publicPem.rfind("-----BEGIN RSA PUBLIC KEY-----\n", 0), 0u);
    EXPECT_EQ(privatePem.rfind("-----BEGIN RSA PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(ModeOf(m_scratch / "pair.key"), 0600u);
    EXPECT_EQ(m_scratch.CountTempFiles(), 0);
}

TEST_F(KeyPairFileTest, BlocksAreWhatOpensslWritesForTheKey)
{
    WriteWholeFile(m_scratch / "priv.pem", s_privatePem);
    const std::string priv = ShellQuoted(m_scratch / "priv.pem");
    std::string traditional;
    std::string publicPkcs1;
    EXPECT_EQ(RunCommand("openssl pkey -check -noout -in " + priv), 0);
    ASSERT_EQ(RunCommand("openssl rsa -traditional -in " + priv, &traditional), 0);
    ASSERT_EQ(RunCommand("openssl rsa -RSAPublicKey_out -in " + priv, &publicPkcs1), 0);
    EXPECT_EQ(s_privatePem, traditional);
    EXPECT_EQ(s_publicPem, publicPkcs1);
}

TEST_F(KeyPairFileTest, LoadsFromAnyFolderWithItsPathInTheKeysFolder)
{
    ASSERT_EQ(::mkdir((m_scratch / "desktop").c_str(), 0700), 0);
    WriteWholeFile(m_scratch / "desktop/mine.exp", s_file);

    std::unique_ptr<CKeyPair> pair = LoadKeyPairFile(m_scratch / "desktop/mine.exp");
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->GetGuid(), Guid());
    EXPECT_EQ(pair->GetCreated(), s_file.substr(40, 17));
    EXPECT_EQ(pair->GetKeyFilePath(), m_keys.Folder() + Guid() + ".key");
    EXPECT_TRUE(SameKey(pair->GetKey(), SharedKeyPair().GetKey()));

    std::vector<unsigned char> block;
    std::vector<unsigned char> plain;
    const std::vector<unsigned char> secret(52, 0x3C);
    ASSERT_TRUE(SharedKeyPair().WrapBytes(secret, block));
    ASSERT_TRUE(pair->UnwrapBytes(block, plain));
    EXPECT_EQ(plain, secret);
}

struct SHeaderCase {
    const char* m_name;
    std::uint32_t m_version;
    std::size_t m_publicSize; // 0: the text as it is
    std::size_t m_privateSize;
    bool m_accepted;
};

TEST_F(KeyPairFileTest, HeaderLimitsHoldAtTheirEdges)
{
    const SHeaderCase cases[] = {
        {"version 0", 0, 0, 0, true},
        {"version 0x01000000", 0x01000000, 0, 0, true},
        {"version 0x01000001", 0x01000001, 0, 0, false},
        {"version 0xFFFFFFFF", 0xFFFFFFFF, 0, 0, false},
        {"P 20000", 0x01000000, 20000, 0, true},
        {"P 20001", 0x01000000, 20001, 0, false},
        {"S 40000", 0x01000000, 0, 40000, true},
        {"S 40001", 0x01000000, 0, 40001, false},
    };
    for (const SHeaderCase& test : cases) {
        // Line ends after a PEM text are skipped by the reader, so padding keeps the text valid.
        const std::string publicPem =
            test.m_publicSize ? Padded(s_publicPem, test.m_publicSize) : s_publicPem;
        const std::string privatePem =
            test.m_privateSize ? Padded(s_privatePem, test.m_privateSize) : s_privatePem;
        std::unique_ptr<CKeyPair> pair =
            Load(KeyPairFileImage(Guid(), kStamp, test.m_version, publicPem, privatePem));
        EXPECT_EQ(pair != nullptr, test.m_accepted) << test.m_name;
    }
}

TEST_F(KeyPairFileTest, RefusesShortAndDamagedFiles)
{
    const std::string header =
        "TVPS" + BigEndianBytes(0x01000000) + Guid() + kStamp + std::string(3, '\0');
    const std::string sizes = BigEndianBytes(static_cast<std::uint32_t>(s_publicPem.size())) +
                              BigEndianBytes(static_cast<std::uint32_t>(s_privatePem.size()));
    const std::string whole = header + sizes + s_publicPem + s_privatePem;
    ASSERT_TRUE(Load(whole));

    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"67 header bytes", whole.substr(0, 67)},
        {"header only", whole.substr(0, 68)},
        {"public block one byte short", header + sizes + s_publicPem.substr(1)},
        {"private block one byte short", whole.substr(0, whole.size() - 1)},
        {"both blocks absent", header + BigEndianBytes(0) + BigEndianBytes(0)},
        {"magic TVPs", "TVPs" + whole.substr(4)},
        {"P 0xFFFFFFFF", header + BigEndianBytes(0xFFFFFFFF) + BigEndianBytes(0)},
        {"S 0xFFFFFFFF", header + BigEndianBytes(0) + BigEndianBytes(0xFFFFFFFF)},
        {"public block not PEM",
         KeyPairFileImage(Guid(), kStamp, 0x01000000, "not a key\n", s_privatePem)},
        {"private block not PEM",
         KeyPairFileImage(Guid(), kStamp, 0x01000000, s_publicPem, "not a key\n")},
        {"public key in the private block",
         KeyPairFileImage(Guid(), kStamp, 0x01000000, s_publicPem, s_publicPem)},
        {"private key in the public block",
         KeyPairFileImage(Guid(), kStamp, 0x01000000, s_privatePem, s_privatePem)},
    };
    for (const auto& [name, content] : cases)
        EXPECT_FALSE(Load(content)) << name;
    EXPECT_FALSE(LoadKeyPairFile(m_scratch / "missing"));
    EXPECT_FALSE(LoadKeyPairFile(m_scratch.Path()));
}

TEST_F(KeyPairFileTest, RefusesAGuidThatIsNotUpperCaseHex)
{
    // The GUID names the file an import writes in the keys folder.
    const std::string guid = Guid();
    const std::pair<const char*, std::string> cases[] = {
        {"lower-case", "0123456789abcdef0123456789abcdef"},
        {"climbs out of the keys folder", "../../../../../../../../../tmp/x"},
        {"slash", guid.substr(0, 16) + "/" + guid.substr(17)},
        {"NUL", std::string(1, '\0') + guid.substr(1)},
        {"blank", std::string(32, ' ')},
    };
    for (const auto& [name, badGuid] : cases) {
        ASSERT_EQ(badGuid.size(), 32u) << name;
        EXPECT_FALSE(Load(KeyPairFileImage(badGuid, kStamp, 0x01000000, s_publicPem, s_privatePem)))
            << name;
    }
}

TEST_F(KeyPairFileTest, AnAbsentBlockLeavesAPairWithWhatTheOtherHolds)
{
    std::unique_ptr<CKeyPair> publicOnly =
        Load(KeyPairFileImage(Guid(), kStamp, 0x01000000, s_publicPem, ""));
    ASSERT_TRUE(publicOnly);
    EXPECT_TRUE(SameKey(publicOnly->GetKey(), SharedKeyPair().GetKey()));
    std::vector<unsigned char> block;
    std::vector<unsigned char> plain;
    ASSERT_TRUE(publicOnly->WrapBytes(std::vector<unsigned char>(16, 7), block));
    EXPECT_FALSE(publicOnly->UnwrapBytes(block, plain));
    // Without its private half it is no key pair file to write.
    EXPECT_FALSE(publicOnly->SaveFile(m_scratch / "public-only.key"));
    EXPECT_FALSE(PathExists(m_scratch / "public-only.key"));

    std::unique_ptr<CKeyPair> privateOnly =
        Load(KeyPairFileImage(Guid(), kStamp, 0x01000000, "", s_privatePem));
    ASSERT_TRUE(privateOnly);
    ASSERT_TRUE(privateOnly->UnwrapBytes(block, plain));
    EXPECT_EQ(plain, std::vector<unsigned char>(16, 7));
    EXPECT_EQ(m_scratch.CountTempFiles(), 0);
}

TEST_F(KeyPairFileTest, RefusesAPrivateKeyUnderAPassPhraseWithoutAsking)
{
    WriteWholeFile(m_scratch / "priv.pem", s_privatePem);
    const std::string priv = ShellQuoted(m_scratch / "priv.pem");
    std::string traditional;
    std::string pkcs8;
    ASSERT_EQ(RunCommand("openssl rsa -traditional -aes256 -passout pass:secret -in " + priv,
                         &traditional),
              0);
    ASSERT_EQ(RunCommand("openssl pkey -aes256 -passout pass:secret -in " + priv, &pkcs8), 0);
    ASSERT_NE(traditional.find("ENCRYPTED"), std::string::npos);
    ASSERT_NE(pkcs8.find("ENCRYPTED"), std::string::npos);

    for (const std::string& encrypted : {traditional, pkcs8}) {
        WriteWholeFile(m_scratch / "case",
                       KeyPairFileImage(Guid(), kStamp, 0x01000000, s_publicPem, encrypted));
        EXPECT_TRUE(RunWithTerminal([&] { return !LoadKeyPairFile(m_scratch / "case"); }));
    }
}

TEST_F(KeyPairFileTest, SaveFileNeverReplacesAFile)
{
    WriteWholeFile(m_scratch / "taken", "old");
    std::unique_ptr<CKeyPair> pair = CopyOfSharedKeyPair();
    pair->SetCreated(kStamp);

    EXPECT_FALSE(pair->SaveFile(m_scratch / "taken"));
    EXPECT_EQ(ReadWholeFile(m_scratch / "taken"), "old");
    EXPECT_EQ(pair->GetCreated(), kStamp);
    EXPECT_EQ(m_scratch.CountTempFiles(), 0);
}

TEST_F(KeyPairFileTest, AFailedWriteLeavesNoFileAnywhere)
{
    std::unique_ptr<CKeyPair> pair = CopyOfSharedKeyPair();
    const std::string dest = m_scratch / "pair.key";
    // The header fits under the limit, the key texts do not: the write fails half-way.
    EXPECT_TRUE(RunWithFileSizeLimit(1000, [&] { return !pair->SaveFile(dest); }));
    EXPECT_FALSE(PathExists(dest));
    EXPECT_FALSE(pair->SaveFile(m_scratch / "missing/pair.key"));
    EXPECT_EQ(m_scratch.CountTempFiles(), 0);
}

} // namespace
