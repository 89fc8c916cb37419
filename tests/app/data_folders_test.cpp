/*
 * Checks how the data folder tree is built and published: BuildDataFolders makes "Talvex/pellmar"
 * with "keys" and "temp" under $XDG_DATA_HOME, or under $HOME/.local/share when that variable is
 * not absolute, each folder private (0700). StartDataFolders builds the same tree, sets the global
 * folder paths and clears stale temporary files. On failure it sets none of the paths and returns
 * a reason. Every test runs with both variables pointed into its own scratch folder.
 */
#include "app/data_folders.h"

#include "support/child_process.h"
#include "support/environment_scope.h"
#include "support/scratch_folder.h"
#include "util/folder_paths.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// 0 when the path is missing or is no folder, so one check covers both "exists" and "has this
// mode"; else the permission and special bits.
mode_t FolderMode(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return 0;
    return status.st_mode & 07777;
}

// Points XDG_DATA_HOME and HOME into a scratch folder for the length of a test.
class DataFoldersTest : public ::testing::Test {
protected:
    // Declared before the two scopes on purpose: members are built in declaration order, and both
    // scopes take their paths from m_scratch.
    CScratchFolder m_scratch;
    const CEnvironmentScope m_dataHome {"XDG_DATA_HOME", (m_scratch / "data").c_str()};
    const CEnvironmentScope m_home {"HOME", (m_scratch / "home").c_str()};
};

TEST_F(DataFoldersTest, BuildsThePrivateTreeOnAFreshMachine)
{
    CDataFolders folders;
    ASSERT_TRUE(folders.BuildDataFolders());

    const std::string data = m_scratch / "data/Talvex/pellmar";
    EXPECT_EQ(folders.m_szDataFolder, data);
    EXPECT_EQ(folders.m_szKeysFolder, data + "/keys");
    EXPECT_EQ(folders.m_szTempFolder, data + "/temp");
    for (const std::string& folder : {data, data + "/keys", data + "/temp"})
        EXPECT_EQ(FolderMode(folder), 0700u) << folder;
}

// A 0755 data home and a plain file at the "Talvex" folder's place must not stop the build; a
// second build then brings a keys folder loosened to 0755 back to 0700 and keeps the files in it.
TEST_F(DataFoldersTest, TightensExistingFoldersAndReplacesFilesInTheWay)
{
    const std::string data = m_scratch / "data";
    ASSERT_EQ(::mkdir(data.c_str(), 0755), 0);
    WriteWholeFile(data + "/Talvex", "a file where the folder belongs");
    ASSERT_EQ(::mkdir((m_scratch / "elsewhere").c_str(), 0755), 0);

    CDataFolders first;
    ASSERT_TRUE(first.BuildDataFolders());
    WriteWholeFile(first.m_szKeysFolder + "/K.key", "kept");
    ASSERT_EQ(::chmod(first.m_szKeysFolder.c_str(), 0755), 0);

    CDataFolders second;
    ASSERT_TRUE(second.BuildDataFolders());
    EXPECT_EQ(FolderMode(second.m_szKeysFolder), 0700u);
    EXPECT_EQ(ReadWholeFile(second.m_szKeysFolder + "/K.key"), "kept");
}

TEST_F(DataFoldersTest, FallsBackToHomeWhenTheDataHomeIsNotAbsolute)
{
    // Both a relative path and an empty value count as "not absolute"; each time the fallback
    // folder must exist after the call.
    for (const char* dataHome : {"relative/path", ""}) {
        const CEnvironmentScope notAbsolute("XDG_DATA_HOME", dataHome);
        std::string path;
        ASSERT_TRUE(GetAppDataFolder(path));
        EXPECT_EQ(path, m_scratch / "home/.local/share");
        EXPECT_NE(FolderMode(path), 0u) << "the missing folder and its parents are made";
    }
}

// Running as another user needs root; without it the test is skipped.
TEST_F(DataFoldersTest, FailsWhenTheKeysFolderCannotBeMade)
{
    if (!CanRunAsOtherUser())
        GTEST_SKIP() << "needs root to stage a file the builder may not change";
    CDataFolders folders;
    ASSERT_TRUE(folders.BuildDataFolders());
    // The keys folder is swapped for a read-only file, and the folders around it are handed to the
    // other user, whose build must fail and leave the file's content untouched.
    ASSERT_EQ(::rmdir(folders.m_szKeysFolder.c_str()), 0);
    // A read-only file of someone else's where the keys folder belongs.
    WriteWholeFile(folders.m_szKeysFolder, "not ours");
    ASSERT_EQ(::chmod(folders.m_szKeysFolder.c_str(), 0444), 0);
    for (const std::string& folder : {m_scratch / "data", m_scratch / "data/Talvex",
                                      folders.m_szDataFolder, folders.m_szTempFolder})
        GiveToOtherUser(folder.c_str());

    EXPECT_FALSE(RunAsOtherUser([] { return CDataFolders().BuildDataFolders(); }));
    EXPECT_EQ(ReadWholeFile(folders.m_szKeysFolder), "not ours");
}

TEST_F(DataFoldersTest, StartPublishesTheTreeAndRemovesOnlyStaleTemporaryFiles)
{
    CDataFolders folders;
    ASSERT_TRUE(folders.BuildDataFolders());
    const std::string stale = folders.m_szTempFolder + "/tmpLeftBehind";
    const std::string recent = folders.m_szTempFolder + "/tmpJustMade";
    WriteWholeFile(stale, "left by a run that ended an hour ago");
    WriteWholeFile(recent, "made a moment ago");
    // An hour old is well past the ten minutes of silence after which RemoveStaleTempFiles takes a
    // temporary file; the fresh one must survive.
    std::filesystem::last_write_time(stale, std::filesystem::file_time_type::clock::now() -
                                                std::chrono::hours(1));

    std::string reason;
    ASSERT_TRUE(StartDataFolders(reason)) << reason;
    // The published globals carry a trailing '/', unlike the CDataFolders members.
    EXPECT_EQ(g_szDataFolder, folders.m_szDataFolder + "/");
    EXPECT_EQ(g_szKeysFolder, folders.m_szKeysFolder + "/");
    EXPECT_EQ(g_szTempFolder, folders.m_szTempFolder + "/");
    EXPECT_FALSE(PathExists(stale));
    EXPECT_TRUE(PathExists(recent));
}

TEST_F(DataFoldersTest, StartFailsWithTheReasonAndPublishesNothing)
{
    // A file at $XDG_DATA_HOME's place makes the folder unbuildable (ENOTDIR, as the expected
    // reason shows); known paths are set first so the test can see they stay as they were.
    WriteWholeFile(m_scratch / "data", "a file where the data home belongs");
    SetFolderPaths("/before", "/before/keys", "/before/temp");

    std::string reason;
    EXPECT_FALSE(StartDataFolders(reason));
    EXPECT_EQ(reason, "no home folder is known, or the folder for application data "
                      "($XDG_DATA_HOME or ~/.local/share) cannot be made: Not a directory");
    EXPECT_EQ(g_szDataFolder, "/before/");
    EXPECT_EQ(g_szTempFolder, "/before/temp/");
}

TEST(SetFolderPaths, EndsEachPathWithOneSlash)
{
    // A slash is added only where one is missing: "/d/keys/" stays as it is.
    SetFolderPaths("/d", "/d/keys/", "/d/temp");
    EXPECT_EQ(g_szDataFolder, "/d/");
    EXPECT_EQ(g_szKeysFolder, "/d/keys/");
    EXPECT_EQ(g_szTempFolder, "/d/temp/");
}

} // namespace
