#include "config/known_key_list.h"

#include "support/scratch_folder.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kAliceUrl = "http://example.org/alice.pub";
constexpr const char* kBobUrl = "https://example.net/keys/bob.pub";

CKnownKey KnownKey(const std::string& url, const std::string& guid, bool verified = false)
{
    CKnownKey key(url, guid);
    key.SetFingerprint("070F 171F 272F 373F 474F 575F 676F 777F 878F 979F A7AF B7BF C7CF D7DF "
                       "E7EF F7FF");
    key.SetFirstSeen("20261212203000123");
    key.SetVerified(verified);
    return key;
}

class KnownKeyListTest : public ::testing::Test {
protected:
    std::string FilePath() const { return m_scratch / "known_keys.conf"; }

    // A fresh list loaded from the scratch folder, as the next run of the program sees it.
    CKnownKeyList& Reload()
    {
        m_list = std::make_unique<CKnownKeyList>();
        EXPECT_TRUE(m_list->Load(m_scratch.Path()));
        return *m_list;
    }

    CScratchFolder m_scratch;
    std::unique_ptr<CKnownKeyList> m_list;
};

TEST_F(KnownKeyListTest, RecordedKeysReadBackWithEveryTextAndArePrivate)
{
    ASSERT_TRUE(Reload().Record(KnownKey(kAliceUrl, "0123456789ABCDEF0123456789ABCDEF")));
    ASSERT_TRUE(m_list->Record(KnownKey(kBobUrl, "FEDCBA9876543210FEDCBA9876543210", true)));

    EXPECT_EQ(
        ReadWholeFile(FilePath()),
        "TOTAL=2\r\n"
        "[0]\r\nURL=http://example.org/alice.pub\r\nGUID=0123456789ABCDEF0123456789ABCDEF\r\n"
        "FINGERPRINT=070F 171F 272F 373F 474F 575F 676F 777F 878F 979F A7AF B7BF C7CF D7DF "
        "E7EF F7FF\r\nSEEN=20261212203000123\r\nVERIFIED=0\r\n"
        "[1]\r\nURL=https://example.net/keys/bob.pub\r\nGUID=FEDCBA9876543210FEDCBA9876543210\r\n"
        "FINGERPRINT=070F 171F 272F 373F 474F 575F 676F 777F 878F 979F A7AF B7BF C7CF D7DF "
        "E7EF F7FF\r\nSEEN=20261212203000123\r\nVERIFIED=1\r\n");
    EXPECT_EQ(ModeOf(FilePath()), 0600u);

    const CKnownKeyList& loaded = Reload();
    ASSERT_EQ(loaded.GetCount(), 2);
    ASSERT_NE(loaded.Find(kBobUrl), nullptr);
    EXPECT_EQ(*loaded.Find(kBobUrl), KnownKey(kBobUrl, "FEDCBA9876543210FEDCBA9876543210", true));
    EXPECT_EQ(*loaded.Find(kAliceUrl), KnownKey(kAliceUrl, "0123456789ABCDEF0123456789ABCDEF"));
    EXPECT_EQ(loaded.Find("http://example.org/ALICE.pub"), nullptr);
}

TEST_F(KnownKeyListTest, RecordingAgainReplacesTheUrlsEntryInPlace)
{
    ASSERT_TRUE(Reload().Record(KnownKey(kAliceUrl, "0123456789ABCDEF0123456789ABCDEF", true)));
    ASSERT_TRUE(m_list->Record(KnownKey(kBobUrl, "FEDCBA9876543210FEDCBA9876543210")));
    CKnownKey changed = KnownKey(kAliceUrl, "0123456789ABCDEF0123456789ABCDEF");
    changed.SetFingerprint("SHA256:other");
    ASSERT_TRUE(m_list->Record(changed));

    const CKnownKeyList& loaded = Reload();
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(*loaded.GetAt(0), changed);
    EXPECT_EQ(loaded.GetAt(1)->GetUrl(), kBobUrl);
}

TEST_F(KnownKeyListTest, MarkVerifiedAndForgetChangeOnlyTheirUrl)
{
    ASSERT_TRUE(Reload().Record(KnownKey(kAliceUrl, "0123456789ABCDEF0123456789ABCDEF")));
    ASSERT_TRUE(m_list->Record(KnownKey(kBobUrl, "FEDCBA9876543210FEDCBA9876543210")));

    ASSERT_TRUE(m_list->MarkVerified(kBobUrl));
    EXPECT_FALSE(m_list->MarkVerified("http://example.org/nobody.pub"));
    EXPECT_TRUE(Reload().Find(kBobUrl)->IsVerified());
    EXPECT_FALSE(m_list->Find(kAliceUrl)->IsVerified());

    ASSERT_TRUE(m_list->Forget(kAliceUrl));
    EXPECT_TRUE(m_list->Forget(kAliceUrl));
    const CKnownKeyList& loaded = Reload();
    EXPECT_EQ(loaded.Find(kAliceUrl), nullptr);
    ASSERT_EQ(loaded.GetCount(), 1);
    EXPECT_EQ(loaded.GetAt(0)->GetUrl(), kBobUrl);
}

TEST_F(KnownKeyListTest, LoadsForgivinglyLikeTheOtherListFiles)
{
    // Unknown lines are skipped, any verified text but "1" reads as not verified, and a count
    // announcing more entries than the file holds is mended at once.
    WriteWholeFile(FilePath(), "TOTAL=3\n[0]\nURL=u\nCOLOUR=red\nGUID=g\nVERIFIED=yes\n"
                               "[1]\nURL=v\nSEEN=1\nVERIFIED=1\n");
    const CKnownKeyList& loaded = Reload();
    ASSERT_EQ(loaded.GetCount(), 2);
    EXPECT_EQ(loaded.GetAt(0)->GetGuid(), "g");
    EXPECT_FALSE(loaded.GetAt(0)->IsVerified());
    EXPECT_TRUE(loaded.GetAt(1)->IsVerified());
    EXPECT_EQ(loaded.GetAt(1)->GetFirstSeen(), "1");
    EXPECT_EQ(ReadWholeFile(FilePath()).substr(0, 9), "TOTAL=2\r\n");
}

TEST_F(KnownKeyListTest, ALineBreakInAUrlIsRefusedAndTheFileKept)
{
    ASSERT_TRUE(Reload().Record(KnownKey(kAliceUrl, "0123456789ABCDEF0123456789ABCDEF")));
    const std::string before = ReadWholeFile(FilePath());
    EXPECT_FALSE(m_list->Record(KnownKey("http://example.org/a\r\nURL=b", "G")));
    EXPECT_EQ(ReadWholeFile(FilePath()), before);
}

} // namespace
