#include "crypto/key_fingerprint.h"

#include "crypto/key_pair.h"
#include "support/key_test_support.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

namespace {

constexpr const char* kGuid = "0123456789ABCDEF0123456789ABCDEF";

// What the openssl tool says a PEM public key's fingerprint is, as lower-case hex and as the
// unpadded base64 of the same digest.
struct SOpensslFingerprint {
    std::string m_hex;
    std::string m_base64;
};

SOpensslFingerprint OpensslFingerprintOf(const std::string& pemPath)
{
    const std::string der = "openssl pkey -pubin -outform DER -in " + ShellQuoted(pemPath);
    SOpensslFingerprint answer;
    EXPECT_EQ(RunCommand(der + " | sha256sum | cut -c1-64 | tr -d '\\n'", &answer.m_hex), 0);
    EXPECT_EQ(RunCommand(der + " | openssl dgst -sha256 -binary | openssl base64 -A | tr -d '='",
                         &answer.m_base64),
              0);
    return answer;
}

std::string UpperHexWithoutBlanks(const std::string& text)
{
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != '\n')
            digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return digits;
}

void ExpectMatchesOpenssl(const CPublicKey& key, const std::string& pemPath)
{
    const std::optional<CKeyFingerprint> fingerprint = FingerprintOfKey(key.GetKey());
    ASSERT_TRUE(fingerprint);
    const SOpensslFingerprint expected = OpensslFingerprintOf(pemPath);
    ASSERT_EQ(expected.m_hex.size(), 64u);
    EXPECT_EQ(UpperHexWithoutBlanks(fingerprint->HexText()), UpperHexWithoutBlanks(expected.m_hex));
    EXPECT_EQ(fingerprint->Base64Text(), "SHA256:" + expected.m_base64);
}

// One key made by the openssl tool, as PKCS#1 and as SubjectPublicKeyInfo public key files.
class FingerprintOfForeignKeyTest : public testing::Test {
protected:
    void SetUp() override
    {
        const std::string priv = ShellQuoted(m_scratch / "priv.pem");
        ASSERT_EQ(
            RunCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + priv),
            0);
        ASSERT_EQ(RunCommand("openssl pkey -in " + priv + " -pubout -out " +
                             ShellQuoted(m_scratch / "spki.pem")),
                  0);
        ASSERT_EQ(RunCommand("openssl rsa -in " + priv + " -RSAPublicKey_out -out " +
                             ShellQuoted(m_scratch / "pkcs1.pem")),
                  0);
    }

    std::unique_ptr<CPublicKey> ReadAsPublicKeyFile(const std::string& pemName)
    {
        const std::string path = m_scratch / (pemName + ".pub");
        WriteWholeFile(path,
                       std::string("guid=") + kGuid + "\n" + ReadWholeFile(m_scratch / pemName));
        return ReadPublicKeyFile(path);
    }

    CScratchFolder m_scratch;
};

TEST_F(FingerprintOfForeignKeyTest, BothPemFormsGiveWhatOpensslComputes)
{
    for (const char* pemName : {"spki.pem", "pkcs1.pem"}) {
        SCOPED_TRACE(pemName);
        const std::unique_ptr<CPublicKey> key = ReadAsPublicKeyFile(pemName);
        ASSERT_TRUE(key);
        ExpectMatchesOpenssl(*key, m_scratch / pemName);
    }
    EXPECT_EQ(FingerprintOfKey(ReadAsPublicKeyFile("spki.pem")->GetKey()),
              FingerprintOfKey(ReadAsPublicKeyFile("pkcs1.pem")->GetKey()));
}

TEST(FingerprintOfKeyPairTest, PublicHalfOfAKeyPairFileGivesWhatOpensslComputes)
{
    CScratchFolder scratch;
    ASSERT_TRUE(CopyOfSharedKeyPair()->SaveFile(scratch / "pair.key"));
    const std::unique_ptr<CKeyPair> pair = LoadKeyPairFile(scratch / "pair.key");
    ASSERT_TRUE(pair);
    std::string publicPem;
    std::string privatePem;
    ASSERT_TRUE(SplitKeyPairFile(ReadWholeFile(scratch / "pair.key"), publicPem, privatePem));
    WriteWholeFile(scratch / "public.pem", publicPem);
    ExpectMatchesOpenssl(*pair, scratch / "public.pem");
}

TEST(FingerprintOfKeyTest, NoKeyHasNoFingerprint)
{
    EXPECT_FALSE(FingerprintOfKey(nullptr));
}

CKeyFingerprint Counting()
{
    CKeyFingerprint::Digest digest {};
    for (std::size_t i = 0; i < digest.size(); ++i)
        digest[i] = static_cast<unsigned char>(i * 8 + 7);
    return CKeyFingerprint(digest);
}

TEST(FingerprintTextTest, HexIsSixteenUpperCaseGroupsOfFour)
{
    EXPECT_EQ(Counting().HexText(), "070F 171F 272F 373F 474F 575F 676F 777F "
                                    "878F 979F A7AF B7BF C7CF D7DF E7EF F7FF");
    EXPECT_EQ(Counting().HexLines(), "070F 171F 272F 373F 474F 575F 676F 777F\n"
                                     "878F 979F A7AF B7BF C7CF D7DF E7EF F7FF");
}

TEST(FingerprintTextTest, Base64IsPrefixedAndUnpadded)
{
    EXPECT_EQ(CKeyFingerprint(CKeyFingerprint::Digest {}).Base64Text(),
              "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_EQ(Counting().Base64Text(), "SHA256:Bw8XHycvNz9HT1dfZ293f4ePl5+nr7e/x8/X3+fv9/8");
}

TEST(ParseFingerprintTest, AcceptsEitherFormIgnoringBlanksColonsAndCase)
{
    const char* const texts[] = {
        "070F 171F 272F 373F 474F 575F 676F 777F 878F 979F A7AF B7BF C7CF D7DF E7EF F7FF",
        "070F 171F 272F 373F 474F 575F 676F 777F\n878F 979F A7AF B7BF C7CF D7DF E7EF F7FF",
        "070f171f272f373f474f575f676f777f878f979fa7afb7bfc7cfd7dfe7eff7ff",
        "07:0F:17:1F:27:2F:37:3F:47:4F:57:5F:67:6F:77:7F:87:8F:97:9F:A7:AF:B7:BF:C7:CF:D7:DF:E7:"
        "EF:F7:FF",
        "  \t070F171F272F373F474F575F676F777F878F979FA7AFB7BFC7CFD7DFE7EFF7FF \r\n",
        "SHA256:Bw8XHycvNz9HT1dfZ293f4ePl5+nr7e/x8/X3+fv9/8",
        "sha256:Bw8XHycvNz9HT1dfZ293f4ePl5+nr7e/x8/X3+fv9/8",
        " SHA256 : Bw8XHycvNz9HT1dfZ293 f4ePl5+nr7e/x8/X3+fv9/8\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseFingerprint(text), Counting());
    }
}

TEST(ParseFingerprintTest, RefusesAnythingElse)
{
    const char* const texts[] = {
        "",
        "SHA256:",
        "070F171F272F373F474F575F676F777F878F979FA7AFB7BFC7CFD7DFE7EFF7F",   // 63 digits
        "070F171F272F373F474F575F676F777F878F979FA7AFB7BFC7CFD7DFE7EFF7FF0", // 65 digits
        "G70F171F272F373F474F575F676F777F878F979FA7AFB7BFC7CFD7DFE7EFF7FF",
        "070F-171F-272F-373F-474F-575F-676F-777F-878F-979F-A7AF-B7BF-C7CF-D7DF-E7EF-F7FF",
        "SHA256:Bw8XHycvNz9HT1dfZ293f4ePl5+nr7e/x8/X3+fv9/",   // 42 characters
        "SHA256:Bw8XHycvNz9HT1dfZ293f4ePl5+nr7e/x8/X3+fv9/8=", // padded
        "SHA256:Bw8XHycvNz9HT1dfZ293f4ePl5+nr7e/x8/X3+fv9/9",  // bits beyond the digest
        "SHA256:Bw8XHycvNz9HT1dfZ293f4ePl5+nr7e/x8/X3+fv9.8",
        "Bw8XHycvNz9HT1dfZ293f4ePl5+nr7e/x8/X3+fv9/8",
        "SHA1:Bw8XHycvNz9HT1dfZ293f4ePl5+nr7e/x8/X3+fv9/8",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(ParseFingerprint(text));
    }
}

TEST(ParseFingerprintTest, ReadsBackBothTextsOfARealKey)
{
    const std::optional<CKeyFingerprint> fingerprint = FingerprintOfKey(SharedKeyPair().GetKey());
    ASSERT_TRUE(fingerprint);
    EXPECT_EQ(ParseFingerprint(fingerprint->HexText()), fingerprint);
    EXPECT_EQ(ParseFingerprint(fingerprint->HexLines()), fingerprint);
    EXPECT_EQ(ParseFingerprint(fingerprint->Base64Text()), fingerprint);
}

} // namespace
