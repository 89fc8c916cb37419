/*
 * Tests CheckFetchedKey, which compares a key fetched from a URL with the one recorded for that
 * URL in known_keys.conf inside g_szDataFolder and reports New, Same or Changed. A check writes
 * nothing. Only CKeyCheck::Record writes the file, private (0600), with the key's GUID, its
 * fingerprint, when it was first seen and whether the user verified it. Each test has its own data
 * folder. The suite also has a second RSA key, so a different key can stand at the same URL.
 */
#include "app/key_check.h"

#include "crypto/pem_text.h"
#include "support/key_test_support.h"
#include "support/scratch_folder.h"
#include "util/folder_paths.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kUrl = "http://127.0.0.1:8080/alice.pub";
constexpr const char* kGuid = "0123456789ABCDEF0123456789ABCDEF";

// Takes the key through PEM text and LoadPem as a fetched key would arrive, with the GUID given; a
// failed encode or load fails the test but still returns the object.
std::unique_ptr<CPublicKey> PublicKey(EVP_PKEY* pkey, const std::string& guid)
{
    std::string pem;
    EXPECT_TRUE(EncodePublicPem(pkey, pem));
    auto key = std::make_unique<CPublicKey>();
    key->SetGuid(guid);
    EXPECT_TRUE(key->LoadPem(&pem, nullptr));
    return key;
}

// A data folder of its own with known_keys.conf in it, and two keys: the shared key pair's and
// one the openssl tool makes.
class KeyCheckTest : public ::testing::Test {
protected:
    // Made once for the whole suite with the openssl tool; 2048-bit RSA generation is too slow to
    // repeat per test. The decoded key is released into a raw pointer that TearDownTestSuite
    // frees.
    static void SetUpTestSuite()
    {
        std::string privatePem;
        ASSERT_EQ(
            RunCommand("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048", &privatePem),
            0);
        s_otherKey = DecodePrivatePem(privatePem).release();
        ASSERT_NE(s_otherKey, nullptr);
    }
    static void TearDownTestSuite() { EVP_PKEY_free(s_otherKey); }

    // With the trailing '/' the record file lands at FilePath(); clearing it afterwards leaves no
    // path to the scratch folder, which is deleted.
    void SetUp() override { g_szDataFolder = m_scratch.Path() + "/"; }
    void TearDown() override { g_szDataFolder.clear(); }

    std::string FilePath() const { return m_scratch / "known_keys.conf"; }

    static CKeyCheck Check(const CPublicKey& key)
    {
        std::optional<CKeyCheck> check = CheckFetchedKey(kUrl, key);
        EXPECT_TRUE(check);
        return std::move(*check);
    }

    static EVP_PKEY* s_otherKey;
    CScratchFolder m_scratch;
    std::unique_ptr<CPublicKey> m_key = PublicKey(SharedKeyPair().GetKey(), kGuid);
};

EVP_PKEY* KeyCheckTest::s_otherKey = nullptr;

TEST_F(KeyCheckTest, AFirstKeyIsNewUntilRecordedAndTheSameAfterwards)
{
    const CKeyCheck first = Check(*m_key);
    EXPECT_EQ(first.GetStatus(), EKeyStatus::New);
    EXPECT_EQ(first.GetRecorded(), nullptr);
    EXPECT_EQ(first.GetFingerprint(), FingerprintOfKey(m_key->GetKey()));
    EXPECT_FALSE(PathExists(FilePath())) << "a check alone writes nothing";

    ASSERT_TRUE(first.Record(false));
    EXPECT_EQ(ModeOf(FilePath()), 0600u);
    const CKeyCheck second = Check(*m_key);
    EXPECT_EQ(second.GetStatus(), EKeyStatus::Same);
    ASSERT_NE(second.GetRecorded(), nullptr);
    EXPECT_EQ(second.GetRecorded()->GetGuid(), kGuid);
    EXPECT_EQ(second.GetRecorded()->GetFingerprint(), first.GetFingerprint().HexText());
    // The first-seen value is stored as 17 characters; the tests below rely on that width when
    // they edit it in the file.
    EXPECT_EQ(second.GetRecorded()->GetFirstSeen().size(), 17u);
    EXPECT_FALSE(second.GetRecorded()->IsVerified());
}

// The record is made verified so the test can also show that a Changed check leaves the recorded
// entry as it was, verified flag included.
TEST_F(KeyCheckTest, AnotherKeyOrAnotherGuidAtTheUrlIsAChange)
{
    ASSERT_TRUE(Check(*m_key).Record(true));
    const std::string recorded = ReadWholeFile(FilePath());

    const std::unique_ptr<CPublicKey> otherKey = PublicKey(s_otherKey, kGuid);
    // Same key bits, different GUID: a match needs both the fingerprint and the GUID.
    const std::unique_ptr<CPublicKey> otherGuid =
        PublicKey(m_key->GetKey(), "FEDCBA9876543210FEDCBA9876543210");
    for (const CPublicKey* fetched : {otherKey.get(), otherGuid.get()}) {
        const CKeyCheck check = Check(*fetched);
        EXPECT_EQ(check.GetStatus(), EKeyStatus::Changed);
        ASSERT_NE(check.GetRecorded(), nullptr);
        EXPECT_EQ(check.GetRecorded()->GetFingerprint(),
                  FingerprintOfKey(m_key->GetKey())->HexText());
        EXPECT_TRUE(check.GetRecorded()->IsVerified());
        EXPECT_EQ(check.GetFingerprint(), FingerprintOfKey(fetched->GetKey()));
    }
    EXPECT_EQ(ReadWholeFile(FilePath()), recorded) << "a check alone writes nothing";
}

TEST_F(KeyCheckTest, RecordingAChangedKeyMakesItTheKnownOne)
{
    ASSERT_TRUE(Check(*m_key).Record(true));
    const std::unique_ptr<CPublicKey> otherKey = PublicKey(s_otherKey, kGuid);
    // Recording over a Changed check replaces the entry, here as unverified; the earlier key then
    // counts as Changed itself.
    ASSERT_TRUE(Check(*otherKey).Record(false));

    const CKeyCheck check = Check(*otherKey);
    EXPECT_EQ(check.GetStatus(), EKeyStatus::Same);
    EXPECT_FALSE(check.GetRecorded()->IsVerified());
    EXPECT_EQ(Check(*m_key).GetStatus(), EKeyStatus::Changed);
}

TEST_F(KeyCheckTest, VerifyingTheRecordedKeyKeepsWhenItWasFirstSeen)
{
    ASSERT_TRUE(Check(*m_key).Record(false));
    std::string text = ReadWholeFile(FilePath());
    // 5 is the length of "SEEN=", so seen points at the value's first character; its 17 characters
    // are then overwritten with a known value.
    const std::size_t seen = text.find("SEEN=") + 5;
    text.replace(seen, 17, "20200101120000000");
    WriteWholeFile(FilePath(), text);

    // Recording the same key again as verified must carry the old first-seen value over rather
    // than stamp a new one.
    ASSERT_TRUE(Check(*m_key).Record(true));
    const CKeyCheck check = Check(*m_key);
    EXPECT_TRUE(check.GetRecorded()->IsVerified());
    EXPECT_EQ(check.GetRecorded()->GetFirstSeen(), "20200101120000000");
}

TEST_F(KeyCheckTest, ADamagedRecordedFingerprintVouchesForNoKey)
{
    ASSERT_TRUE(Check(*m_key).Record(false));
    std::string text = ReadWholeFile(FilePath());
    // 12 is the length of "FINGERPRINT="; spoiling the first 4 characters of the value makes the
    // entry match no key, so the unchanged key comes out as Changed, not Same or New.
    text.replace(text.find("FINGERPRINT=") + 12, 4, "XXXX");
    WriteWholeFile(FilePath(), text);
    EXPECT_EQ(Check(*m_key).GetStatus(), EKeyStatus::Changed);
}

TEST_F(KeyCheckTest, AKeylessCheckGivesNoAnswerAndAMissingFolderNoRecord)
{
    const CPublicKey noKey;
    // A CPublicKey with no key loaded gives no check at all, not a status.
    EXPECT_FALSE(CheckFetchedKey(kUrl, noKey));
    // With no folder there is no file to read, so the key is New; Record must fail because it
    // cannot write the file there.
    g_szDataFolder = m_scratch / "missing/folder/";
    EXPECT_EQ(Check(*m_key).GetStatus(), EKeyStatus::New);
    EXPECT_FALSE(Check(*m_key).Record(false));
}

} // namespace
