/*
 * Checks CKnownKeyList, which records for each key URL the key's GUID, fingerprint, first-seen
 * text and verified flag in known_keys.conf. Record, MarkVerified and Forget each save the file,
 * and Reload builds a new list from disk, so each check sees what the next run would. The tests
 * cover the exact saved format and its owner-only mode, replacing an entry in place, a strict
 * loader that refuses a damaged file whole and leaves it untouched, finding an entry under any
 * spelling of its URL, and refusing a URL with a line break.
 */
#include "config/known_key_list.h"

#include "support/scratch_folder.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kAliceUrl = "http://example.org/alice.pub";
constexpr const char* kBobUrl = "https://example.net/keys/bob.pub";

// Entries built here share one fingerprint and first-seen text, so two calls with the same URL,
// GUID and flag compare equal after a save and reload.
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
        // Replacing m_list destroys the previous list, so a reference from an earlier Reload must
        // not be used after the next one.
        m_list = std::make_unique<CKnownKeyList>();
        // A failed load is a test failure, but the list is still returned.
        EXPECT_TRUE(m_list->Load(m_scratch.Path()));
        return *m_list;
    }

    CScratchFolder m_scratch;
    std::unique_ptr<CKnownKeyList> m_list;
};

TEST_F(KnownKeyListTest, RecordedKeysReadBackWithEveryTextAndArePrivate)
{
    // The first Reload loads a folder without known_keys.conf, which gives an empty list.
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
    // Mode 0600: read and write for the owner only.
    EXPECT_EQ(ModeOf(FilePath()), 0600u);

    const CKnownKeyList& loaded = Reload();
    ASSERT_EQ(loaded.GetCount(), 2);
    ASSERT_NE(loaded.Find(kBobUrl), nullptr);
    EXPECT_EQ(*loaded.Find(kBobUrl), KnownKey(kBobUrl, "FEDCBA9876543210FEDCBA9876543210", true));
    EXPECT_EQ(*loaded.Find(kAliceUrl), KnownKey(kAliceUrl, "0123456789ABCDEF0123456789ABCDEF"));
    // The path part of the URL is compared with its case.
    EXPECT_EQ(loaded.Find("http://example.org/ALICE.pub"), nullptr);
}

TEST_F(KnownKeyListTest, RecordingAgainReplacesTheUrlsEntryInPlace)
{
    ASSERT_TRUE(Reload().Record(KnownKey(kAliceUrl, "0123456789ABCDEF0123456789ABCDEF", true)));
    ASSERT_TRUE(m_list->Record(KnownKey(kBobUrl, "FEDCBA9876543210FEDCBA9876543210")));
    CKnownKey changed = KnownKey(kAliceUrl, "0123456789ABCDEF0123456789ABCDEF");
    changed.SetFingerprint("SHA256:other");
    // The first URL is recorded again with another fingerprint and a cleared flag.
    ASSERT_TRUE(m_list->Record(changed));

    const CKnownKeyList& loaded = Reload();
    ASSERT_EQ(loaded.GetCount(), 2);
    // The changed entry keeps index 0, ahead of the other URL's entry, and carries every new text.
    EXPECT_EQ(*loaded.GetAt(0), changed);
    EXPECT_EQ(loaded.GetAt(1)->GetUrl(), kBobUrl);
}

TEST_F(KnownKeyListTest, MarkVerifiedAndForgetChangeOnlyTheirUrl)
{
    ASSERT_TRUE(Reload().Record(KnownKey(kAliceUrl, "0123456789ABCDEF0123456789ABCDEF")));
    ASSERT_TRUE(m_list->Record(KnownKey(kBobUrl, "FEDCBA9876543210FEDCBA9876543210")));

    ASSERT_TRUE(m_list->MarkVerified(kBobUrl));
    // An unknown URL cannot be marked.
    EXPECT_FALSE(m_list->MarkVerified("http://example.org/nobody.pub"));
    EXPECT_TRUE(Reload().Find(kBobUrl)->IsVerified());
    EXPECT_FALSE(m_list->Find(kAliceUrl)->IsVerified());

    ASSERT_TRUE(m_list->Forget(kAliceUrl));
    // Forgetting a URL that is no longer listed still succeeds.
    EXPECT_TRUE(m_list->Forget(kAliceUrl));
    const CKnownKeyList& loaded = Reload();
    EXPECT_EQ(loaded.Find(kAliceUrl), nullptr);
    ASSERT_EQ(loaded.GetCount(), 1);
    EXPECT_EQ(loaded.GetAt(0)->GetUrl(), kBobUrl);
}

// Unlike the other list files, a damaged one is refused whole and kept as it is: read as far as
// it goes, it would let the next fetched key pass as a first use and be recorded over the old.
TEST_F(KnownKeyListTest, LoadsOnlyAWellFormedFileAndKeepsADamagedOneAsItIs)
{
    const std::string entry = "[0]\r\nURL=u\r\nGUID=g\r\nFINGERPRINT=f\r\nSEEN=1\r\nVERIFIED=1\r\n";
    const std::pair<std::string, std::string> damaged[] = {
        {entry, "it does not begin with a valid TOTAL= line"},
        {"TOTAL=0\r\n" + entry, "line 2: more entries than the 0 its TOTAL= line announces"},
        {"TOTAL=2\r\n" + entry, "line 8 should be [1]"},
        {"TOTAL=1\r\n" + entry.substr(0, entry.size() - 2), "it is cut short after line 7"},
        {"TOTAL=1\r\n" + entry.substr(0, entry.size() - 3),
         "line 7 should be VERIFIED=0 or VERIFIED=1"},
        {"TOTAL=1\r\n" + entry + "\r\n", "line 9 follows the end of the last entry"},
        {"TOTAL=01\r\n" + entry, "it does not begin with a valid TOTAL= line"},
        {"TOTAL=1\r\n[0]\r\nURL=u\r\nCOLOUR=red\r\n", "line 4 should begin with GUID="},
        {"TOTAL=1\r\n[1]\r\n", "line 2 should be [0]"},
        {"\x7f"
         "ELF\x02 garbage",
         "it does not begin with a valid TOTAL= line"},
        {"\r\n", "line 2 follows the end of the last entry"},
    };
    for (const auto& [content, reason] : damaged) {
        SCOPED_TRACE(content);
        WriteWholeFile(FilePath(), content);
        CKnownKeyList list;
        EXPECT_FALSE(list.LoadReadOnly(m_scratch.Path()));
        EXPECT_EQ(list.GetErrorText(), reason);
        // Load refuses like LoadReadOnly, and neither rewrites the damaged file.
        EXPECT_FALSE(list.Load(m_scratch.Path()));
        EXPECT_EQ(list.GetErrorText(), reason);
        EXPECT_EQ(ReadWholeFile(FilePath()), content);
    }
    // The accepted texts: an empty file, a TOTAL=0 file, and one entry after TOTAL with CR LF or
    // with a bare LF.
    for (const std::string& content :
         {std::string(), std::string("TOTAL=0\r\n"), "TOTAL=1\r\n" + entry, "TOTAL=1\n" + entry}) {
        SCOPED_TRACE(content);
        WriteWholeFile(FilePath(), content);
        // Expected count: 0 for the empty file; otherwise 1 only when the text is longer than 12
        // bytes, which the 9-byte TOTAL=0 text is not and both one-entry texts are.
        EXPECT_EQ(Reload().GetCount(), content.empty() ? 0 : content.size() > 12);
    }
}

// Every spelling of a URL meets its entry, also one recorded under another spelling before URLs
// were normalised; recording again keeps one entry, under the normalised URL.
TEST_F(KnownKeyListTest, FindsAUrlsEntryUnderEverySpelling)
{
    // An entry saved under a spelling with an upper-case host, the default port and a dot segment.
    WriteWholeFile(FilePath(), "TOTAL=1\r\n[0]\r\nURL=http://Example.org:80/keys/../alice.pub\r\n"
                               "GUID=g\r\nFINGERPRINT=f\r\nSEEN=1\r\nVERIFIED=1\r\n");
    CKnownKeyList& list = Reload();
    // Each spelling differs only in parts the normalised form drops or fixes: host case, a dot
    // segment, a percent-encoded letter, a fragment, an empty port or an empty query.
    for (const char* spelling :
         {kAliceUrl, "http://example.org/./alice.pub", "http://example.org/%61lice.pub#top",
          "http://EXAMPLE.org:/alice.pub?"}) {
        SCOPED_TRACE(spelling);
        ASSERT_NE(list.Find(spelling), nullptr);
        EXPECT_EQ(list.Find(spelling)->GetGuid(), "g");
    }
    // Case in the path and a different port make different URLs.
    EXPECT_EQ(list.Find("http://example.org/Alice.pub"), nullptr);
    EXPECT_EQ(list.Find("http://example.org:8080/alice.pub"), nullptr);

    // Recording under a percent-encoded spelling replaces the one entry, which is now saved under
    // the normalised URL with the new GUID.
    ASSERT_TRUE(list.Record(KnownKey("http://example.org/%61lice.pub", "h")));
    const CKnownKeyList& loaded = Reload();
    ASSERT_EQ(loaded.GetCount(), 1);
    EXPECT_EQ(loaded.GetAt(0)->GetUrl(), kAliceUrl);
    EXPECT_EQ(loaded.GetAt(0)->GetGuid(), "h");
}

TEST_F(KnownKeyListTest, ALineBreakInAUrlIsRefusedAndTheFileKept)
{
    ASSERT_TRUE(Reload().Record(KnownKey(kAliceUrl, "0123456789ABCDEF0123456789ABCDEF")));
    const std::string before = ReadWholeFile(FilePath());
    // The CR LF would let the URL add a line of its own to the file, so Record refuses it and the
    // file's bytes stay as they were.
    EXPECT_FALSE(m_list->Record(KnownKey("http://example.org/a\r\nURL=b", "G")));
    EXPECT_EQ(ReadWholeFile(FilePath()), before);
}

} // namespace
