/*
 * Checks CKeyPairList, which keeps the key pair entries listed in the data folder's keys.conf and
 * resolves each entry's file name inside the keys folder that CKeysFolderScope sets up. Each
 * change writes keys.conf at once, so tests read the file back after each step, and a second list
 * loaded from the same folder shows what the next run would see. Lookup by GUID, loading, copying
 * and removal all go through the entry's file. Missing, unreadable, non-regular and out-of-folder
 * files are staged to show that each call refuses rather than following the name.
 */
#include "config/key_pair_list.h"

#include "support/child_process.h"
#include "support/key_test_support.h"
#include "support/scratch_folder.h"

#include "util/regular_file.h"

#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A second GUID text, distinct from the shared key pair's; entries named after it have no key pair
// file unless a test writes one.
constexpr const char* kOtherGuid = "00000000000040008000000000000000";

// A data folder with "keys.conf" and a keys folder holding the shared key pair's file.
class KeyPairListTest : public testing::Test {
protected:
    // Runs once for the suite: the scratch file is gone when this scope ends, so only its bytes
    // are kept in s_keyFile, for tests to write wherever they need a real key pair file.
    static void SetUpTestSuite()
    {
        CScratchFolder scratch;
        ASSERT_TRUE(CopyOfSharedKeyPair()->SaveFile(scratch / "pair"));
        s_keyFile = ReadWholeFile(scratch / "pair");
    }

    // Load on a data folder with no keys.conf succeeds with an empty list and leaves a keys.conf
    // behind, which the unlink in ReadsOnlyARegularKeysConfOfAtMostTheBound relies on.
    void SetUp() override
    {
        ASSERT_EQ(::mkdir(DataFolder().c_str(), 0755), 0);
        ASSERT_TRUE(m_list.Load(DataFolder()));
    }

    std::string DataFolder() const { return m_scratch / "data"; }
    std::string ConfPath() const { return m_scratch / "data/keys.conf"; }
    static std::string Guid() { return SharedKeyPair().GetGuid(); }
    static std::string KeyFileName() { return Guid() + ".key"; }
    // The folder from m_keys ends in a separator, since the file name is appended to it directly.
    std::string KeyPath(const std::string& fileName) const { return m_keys.Folder() + fileName; }

    // Adds an entry at the end, and its key pair file with content unless it is null.
    void Add(const std::string& name, const std::string& fileName, const std::string* content)
    {
        if (content)
            WriteWholeFile(KeyPath(fileName), *content);
        // Index -1 appends; InsertAt saves keys.conf before returning, as the first test's file
        // check shows.
        ASSERT_TRUE(m_list.InsertAt(-1, CKeyPairOfConf(name, fileName)));
    }

    static std::string s_keyFile;
    CScratchFolder m_scratch;
    // Built from m_scratch, which is declared and so constructed before it; moving m_scratch below
    // this member would hand CKeysFolderScope a path under a scratch folder not yet made.
    CKeysFolderScope m_keys {m_scratch / "keys"};
    CKeyPairList m_list;
};

std::string KeyPairListTest::s_keyFile;

TEST_F(KeyPairListTest, KeepsNameAndFileLinesInKeysConf)
{
    Add("Mine", KeyFileName(), &s_keyFile);
    Add("Work", std::string(kOtherGuid) + ".key", nullptr);
    // Entries are numbered from [0] in list order, each with NAME then FILE and every line ending
    // in CR LF, after a TOTAL line with the count; the second entry is saved even though its file
    // does not exist.
    EXPECT_EQ(ReadWholeFile(ConfPath()), "TOTAL=2\r\n[0]\r\nNAME=Mine\r\nFILE=" + KeyFileName() +
                                             "\r\n[1]\r\nNAME=Work\r\nFILE=" + kOtherGuid +
                                             ".key\r\n");

    CKeyPairList reloaded;
    ASSERT_TRUE(reloaded.Load(DataFolder()));
    ASSERT_EQ(reloaded.GetCount(), 2);
    EXPECT_EQ(reloaded.GetAt(0)->GetName(), "Mine");
    EXPECT_EQ(reloaded.GetAt(0)->GetFile(), KeyFileName());
    // KeyFilePathAt joins the keys folder and the entry's FILE text.
    EXPECT_EQ(reloaded.KeyFilePathAt(1), KeyPath(std::string(kOtherGuid) + ".key"));
}

// An entry the list refuses never goes in, so nothing is taken back: above all not the entry that
// stood at its place.
TEST_F(KeyPairListTest, ARefusedEntryTakesNoOtherEntryWithIt)
{
    Add("Mine", KeyFileName(), &s_keyFile);
    const std::string before = ReadWholeFile(ConfPath());
    // A name of 1001 characters, one over the limit the error text names; a front index and the
    // append index -1 are both tried, and each time the count, the first entry and the bytes of
    // keys.conf must stay as they were.
    const CKeyPairOfConf refused(std::string(1001, 'n'), std::string(kOtherGuid) + ".key");
    for (const int index : {0, -1}) {
        EXPECT_FALSE(m_list.InsertEntry(index, refused)) << index;
        EXPECT_EQ(m_list.GetErrorText(), "the name is longer than 1000 characters");
        ASSERT_EQ(m_list.GetCount(), 1) << index;
        EXPECT_EQ(m_list.GetAt(0)->GetName(), "Mine");
        EXPECT_EQ(ReadWholeFile(ConfPath()), before) << index;
    }
}

TEST_F(KeyPairListTest, AnEntryMissingALineKeepsThatTextEmpty)
{
    // The first entry lacks a NAME line and the second lacks a FILE line, while TOTAL still says
    // 2.
    WriteWholeFile(ConfPath(),
                   "TOTAL=2\r\n[0]\r\nFILE=" + KeyFileName() + "\r\n[1]\r\nNAME=Only name\r\n");
    CKeyPairList list;
    ASSERT_TRUE(list.Load(DataFolder()));
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetAt(0)->GetName(), "");
    EXPECT_EQ(list.GetAt(0)->GetFile(), KeyFileName());
    EXPECT_EQ(list.GetAt(1)->GetName(), "Only name");
    EXPECT_EQ(list.GetAt(1)->GetFile(), "");
}

TEST_F(KeyPairListTest, RemoveAtDeletesTheKeyFileThenTheEntry)
{
    Add("Mine", KeyFileName(), &s_keyFile);
    // Read-only for its owner: deleting depends on the keys folder's permissions, not the file's
    // mode, so RemoveAt still succeeds.
    ASSERT_EQ(::chmod(KeyPath(KeyFileName()).c_str(), 0400), 0);

    ASSERT_TRUE(m_list.RemoveAt(0));
    EXPECT_FALSE(PathExists(KeyPath(KeyFileName())));
    EXPECT_EQ(m_list.GetCount(), 0);
    // An empty list is saved as the TOTAL line alone.
    EXPECT_EQ(ReadWholeFile(ConfPath()), "TOTAL=0\r\n");
}

TEST_F(KeyPairListTest, RemoveAtGoesOnWhenTheKeyFileIsAlreadyGone)
{
    // Neither entry has a file; removing the first still succeeds, and keys.conf then lists only
    // the second, renumbered [0].
    Add("Gone", KeyFileName(), nullptr);
    Add("Kept", std::string(kOtherGuid) + ".key", nullptr);

    ASSERT_TRUE(m_list.RemoveAt(0));
    ASSERT_EQ(m_list.GetCount(), 1);
    EXPECT_EQ(ReadWholeFile(ConfPath()),
              std::string("TOTAL=1\r\n[0]\r\nNAME=Kept\r\nFILE=") + kOtherGuid + ".key\r\n");
    // With one entry left, 1 is past the end and -1 is no index, so both removals fail.
    EXPECT_FALSE(m_list.RemoveAt(1));
    EXPECT_FALSE(m_list.RemoveAt(-1));
}

TEST_F(KeyPairListTest, RemoveAtChangesNothingWhenTheKeyFileCannotBeDeleted)
{
    if (!CanRunAsOtherUser())
        GTEST_SKIP() << "needs root to stage a file another user cannot delete";
    Add("Mine", KeyFileName(), &s_keyFile);
    const std::string confBefore = ReadWholeFile(ConfPath());
    // The other user may rewrite keys.conf but not change the keys folder, which stays root's.
    GiveToOtherUser(DataFolder().c_str());
    GiveToOtherUser(ConfPath().c_str());
    // The keys folder stays root's with mode 0755, so the other user can read the key file but
    // cannot unlink it; RemoveAt must then fail without touching the list or keys.conf.
    ASSERT_EQ(::chmod(m_keys.Folder().c_str(), 0755), 0);

    // The count is checked under the other user, right after the failed RemoveAt.
    EXPECT_TRUE(RunAsOtherUser([&] { return !m_list.RemoveAt(0) && m_list.GetCount() == 1; }));
    EXPECT_EQ(ReadWholeFile(KeyPath(KeyFileName())), s_keyFile);
    EXPECT_EQ(ReadWholeFile(ConfPath()), confBefore);
}

TEST_F(KeyPairListTest, RemoveAtKeepsAKeyFileAnotherEntryNames)
{
    Add("First", KeyFileName(), &s_keyFile);
    // Both entries name one file; only the first call writes content, and that content is the
    // shared file.
    Add("Second", KeyFileName(), nullptr);

    // The file stays because the second entry still names it, and FindKeyPair still reaches it
    // through that entry; removing the last entry that names it deletes it.
    ASSERT_TRUE(m_list.RemoveAt(0));
    EXPECT_EQ(ReadWholeFile(KeyPath(KeyFileName())), s_keyFile);
    ASSERT_TRUE(m_list.FindKeyPair(Guid()));

    ASSERT_TRUE(m_list.RemoveAt(0));
    EXPECT_FALSE(PathExists(KeyPath(KeyFileName())));
}

TEST_F(KeyPairListTest, AnEntryWithoutFileNameIsRemovedAndNeverFound)
{
    // An empty FILE text, as a hand-edited keys.conf can hold.
    Add("Hand-edited", "", nullptr);
    EXPECT_FALSE(m_list.HasKeyFile(Guid()));
    EXPECT_FALSE(m_list.LoadKeyPairAt(0));

    ASSERT_TRUE(m_list.RemoveAt(0));
    EXPECT_EQ(m_list.GetCount(), 0);
    struct stat status {};
    // The keys folder must still exist: an empty file name joined to the folder path gives the
    // folder itself, and RemoveAt must not delete it.
    EXPECT_EQ(::stat(m_keys.Folder().c_str(), &status), 0);
}

TEST_F(KeyPairListTest, LoadKeyPairAtReadsTheEntrysFile)
{
    Add("Mine", KeyFileName(), &s_keyFile);
    // Four bytes that are not a key pair file, so loading entry 1 fails while entry 0 loads.
    const std::string damaged = "TVPS";
    Add("Damaged", std::string(kOtherGuid) + ".key", &damaged);

    std::unique_ptr<CKeyPair> pair = m_list.LoadKeyPairAt(0);
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->GetGuid(), Guid());
    // The loaded pair keeps the path it was read from.
    EXPECT_EQ(pair->GetKeyFilePath(), KeyPath(KeyFileName()));
    EXPECT_TRUE(SameKey(pair->GetKey(), SharedKeyPair().GetKey()));
    EXPECT_FALSE(m_list.LoadKeyPairAt(1));
    // With two entries, 2 is past the end and -1 is no index.
    EXPECT_FALSE(m_list.LoadKeyPairAt(2));
    EXPECT_FALSE(m_list.LoadKeyPairAt(-1));
}

TEST_F(KeyPairListTest, FindKeyPairTakesTheFirstEntryInListOrder)
{
    // Both file names begin with the GUID; the first entry's file is missing and decides.
    Add("Missing", KeyFileName(), nullptr);
    Add("Copy", Guid() + ".old", &s_keyFile);
    // HasKeyFile is true because some entry whose name begins with the GUID has a file, yet
    // FindKeyPair stops at the first such entry, whose file is missing.
    EXPECT_TRUE(m_list.HasKeyFile(Guid()));
    EXPECT_FALSE(m_list.FindKeyPair(Guid()));

    // Putting the ".old" entry at index 0 makes it the first match, so the lookup now loads the
    // shared key pair.
    ASSERT_TRUE(m_list.InsertAt(0, CKeyPairOfConf("Copy first", Guid() + ".old")));
    std::unique_ptr<CKeyPair> pair = m_list.FindKeyPair(Guid());
    ASSERT_TRUE(pair);
    EXPECT_TRUE(SameKey(pair->GetKey(), SharedKeyPair().GetKey()));
}

TEST_F(KeyPairListTest, FindingComparesCaseSensitivelyAndNeedsAGuid)
{
    Add("Mine", KeyFileName(), &s_keyFile);
    // The GUID lower-cased byte by byte; the assert makes sure it held letters, so that the case
    // check means something.
    std::string lower = Guid();
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    ASSERT_NE(lower, Guid());

    EXPECT_TRUE(m_list.HasKeyFile(Guid()));
    EXPECT_TRUE(m_list.FindKeyPair(Guid()));
    EXPECT_FALSE(m_list.HasKeyFile(lower));
    EXPECT_FALSE(m_list.FindKeyPair(lower));
    // kOtherGuid begins no entry's file name.
    EXPECT_FALSE(m_list.HasKeyFile(kOtherGuid));
    // An empty text would begin every file name: it names no key pair.
    EXPECT_FALSE(m_list.HasKeyFile(""));
    EXPECT_FALSE(m_list.FindKeyPair(""));
}

TEST_F(KeyPairListTest, CopyKeyFileToMakesAnExactCopyReplacingAFile)
{
    Add("Mine", KeyFileName(), &s_keyFile);
    // The destination exists and is read-only; the copy must still replace it with the key file's
    // exact bytes and leave no temporary file in the scratch folder.
    const std::string dest = m_scratch / "mine.exp";
    WriteWholeFile(dest, "old");
    ASSERT_EQ(::chmod(dest.c_str(), 0444), 0);

    ASSERT_TRUE(m_list.CopyKeyFileTo(dest, 0));
    EXPECT_EQ(ReadWholeFile(dest), s_keyFile);
    EXPECT_EQ(m_scratch.CountTempFiles(), 0);
}

TEST_F(KeyPairListTest, AFailedCopyLeavesTheDestinationAsItWas)
{
    Add("Mine", KeyFileName(), &s_keyFile);
    // Entry 1 names a file that was never written.
    Add("Gone", std::string(kOtherGuid) + ".key", nullptr);
    const std::string dest = m_scratch / "mine.exp";
    WriteWholeFile(dest, "old");

    // Index 1 fails on the missing key file, 2 and -1 fail on the index, and the last call fails
    // on a destination folder that does not exist; after all four the old bytes remain and no
    // temporary file is left.
    EXPECT_FALSE(m_list.CopyKeyFileTo(dest, 1));
    EXPECT_FALSE(m_list.CopyKeyFileTo(dest, 2));
    EXPECT_FALSE(m_list.CopyKeyFileTo(dest, -1));
    EXPECT_FALSE(m_list.CopyKeyFileTo(m_scratch / "missing/mine.exp", 0));
    EXPECT_EQ(ReadWholeFile(dest), "old");
    EXPECT_EQ(m_scratch.CountTempFiles(), 0);
}

// A data folder copied or restored from elsewhere may hold anything at the names the program
// reads on its own. Each step runs in a guarded child: before the fix a FIFO blocked the open.
TEST_F(KeyPairListTest, ReadsOnlyARegularKeysConfOfAtMostTheBound)
{
    // What each case places at keys.conf, and the error text that both Load and LoadReadOnly must
    // give.
    struct Case {
        const char* what;
        std::function<void(const std::string&)> stage;
        const char* error;
    };
    const Case cases[] = {
        {"FIFO", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); },
         "not a regular file"},
        {"link to /dev/zero",
         [](const std::string& path) { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
         "not a regular file"},
        {"oversized file",
         [](const std::string& path) {
             // The nine-byte TOTAL line plus kMaxConfFileSize newlines puts the file nine bytes
             // over the 1048576-byte bound that the error names.
             WriteWholeFile(path, "TOTAL=0\r\n" + std::string(kMaxConfFileSize, '\n'));
         },
         "larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        // The keys.conf from SetUp, or the previous case's staged entry, is removed so that the
        // next stage can make its own.
        ASSERT_EQ(::unlink(ConfPath().c_str()), 0);
        c.stage(ConfPath());
        // Both loaders must refuse the staged entry with the same text; the guarded child keeps a
        // blocked open or an endless read from stalling the suite.
        EXPECT_TRUE(RunGuardedInChildProcess(10, [&] {
            CKeyPairList list;
            return !list.Load(DataFolder()) && list.GetErrorText() == c.error &&
                   !list.LoadReadOnly(DataFolder()) && list.GetErrorText() == c.error;
        })) << c.what;
    }
}

TEST_F(KeyPairListTest, ReadsAndCopiesOnlyARegularKeyPairFile)
{
    // Entry 0's file is a FIFO and entry 1's is a link to a device that reads without end.
    Add("FIFO", KeyFileName(), nullptr);
    ASSERT_EQ(::mkfifo(KeyPath(KeyFileName()).c_str(), 0600), 0);
    Add("Zero", std::string(kOtherGuid) + ".key", nullptr);
    ASSERT_EQ(::symlink("/dev/zero", KeyPath(std::string(kOtherGuid) + ".key").c_str()), 0);
    const std::string dest = m_scratch / "exported.exp";

    EXPECT_TRUE(RunGuardedInChildProcess(10, [&] {
        // Loading, finding by GUID and copying must each fail for both entries, in a guarded child
        // for the same reason as above.
        return !m_list.LoadKeyPairAt(0) && !m_list.FindKeyPair(Guid()) &&
               !m_list.CopyKeyFileTo(dest, 0) && !m_list.LoadKeyPairAt(1) &&
               !m_list.FindKeyPair(kOtherGuid) && !m_list.CopyKeyFileTo(dest, 1);
    }));
    // No copy was made, neither a partial destination nor a temporary file.
    EXPECT_FALSE(PathExists(dest));
    EXPECT_EQ(m_scratch.CountTempFiles(), 0);
}

// keys.conf from a copied data folder may name files outside the keys folder. Before the check,
// Delete removed them and decryption read them. A real key pair file stands at each such name.
TEST_F(KeyPairListTest, AnEntryWhoseFileIsNoPlainNameHasNoFile)
{
    // Real key pair bytes outside the keys folder, another data file, and a key pair in a
    // subfolder of the keys folder named after the GUID: each odd name below would reach one of
    // them if it were followed.
    WriteWholeFile(m_scratch / "outside.key", s_keyFile);
    WriteWholeFile(m_scratch / "data/inet.conf", "PROXY=x\r\n");
    ASSERT_EQ(::mkdir((m_keys.Folder() + Guid()).c_str(), 0700), 0);
    WriteWholeFile(m_keys.Folder() + Guid() + "/inside.key", s_keyFile);
    // Each name leaves the keys folder, holds a slash, is a dot entry, or hides a NUL byte after a
    // valid file name; in every case the entry counts as having no file.
    const std::string names[] = {
        "../outside.key",
        "../data/inet.conf",
        Guid() + "/../../outside.key",
        Guid() + "/inside.key",
        "./../outside.key",
        ".",
        "..",
        std::string(KeyFileName()) + '\0' + "/../../outside.key",
    };
    const std::string dest = m_scratch / "exported.exp";
    for (const std::string& name : names) {
        // The list is empty here, so the entry lands at index 0; RemoveAt at the end of each round
        // empties it again.
        Add("Odd", name, nullptr);
        SCOPED_TRACE(name);
        EXPECT_EQ(m_list.KeyFilePathAt(0), "");
        EXPECT_FALSE(m_list.HasKeyFile(Guid()));
        EXPECT_FALSE(m_list.FindKeyPair(Guid()));
        EXPECT_FALSE(m_list.LoadKeyPairAt(0));
        EXPECT_FALSE(m_list.CopyKeyFileTo(dest, 0));
        // Removing the entry succeeds without deleting anything its name points at, as the reads
        // after the loop check.
        ASSERT_TRUE(m_list.RemoveAt(0));
        EXPECT_EQ(m_list.GetCount(), 0);
    }
    EXPECT_EQ(ReadWholeFile(m_scratch / "outside.key"), s_keyFile);
    EXPECT_EQ(ReadWholeFile(m_scratch / "data/inet.conf"), "PROXY=x\r\n");
    EXPECT_EQ(ReadWholeFile(m_keys.Folder() + Guid() + "/inside.key"), s_keyFile);
    EXPECT_FALSE(PathExists(dest));
}

TEST_F(KeyPairListTest, AnEntryWithoutAFileKeepsItsNameInKeysConf)
{
    // A keys.conf with one entry whose FILE leaves the keys folder.
    const std::string odd = "TOTAL=1\r\n[0]\r\nNAME=Odd\r\nFILE=../outside.key\r\n";
    WriteWholeFile(ConfPath(), odd);
    CKeyPairList list;
    ASSERT_TRUE(list.Load(DataFolder()));
    ASSERT_EQ(list.GetCount(), 1);
    // The FILE text is kept as read even though it names no usable file, and saving writes the
    // same bytes back.
    EXPECT_EQ(list.GetAt(0)->GetFile(), "../outside.key");
    ASSERT_TRUE(list.Save());
    EXPECT_EQ(ReadWholeFile(ConfPath()), odd);
}

} // namespace
