/*
 * Tests for temporary files. They check creation in g_szTempFolder with owner-only permissions and
 * deletion when the CTempFile goes away. They also cover replacing or newly creating a destination
 * from a temp file, including across file systems, removing stale and leftover work files, and
 * reporting a failed write. Each test works inside a CScratchFolder, whose TempFolder and
 * CountTempFiles the checks rely on. A CTempFile tests true when it holds a file and false once it
 * has been used up by a move.
 */
#include "util/temp_file.h"

#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "support/vfat_mount.h"
#include "util/folder_paths.h"

#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

// EXPECT is used instead of ASSERT because gtest's ASSERT macros only work in functions returning
// void. A failure is recorded and the file is still returned.
CTempFile TempFileHolding(const std::string& content)
{
    CTempFile file = NewTempFile();
    EXPECT_TRUE(file);
    EXPECT_TRUE(file.Write(content));
    return file;
}

TEST(NewTempFile, MakesDistinctPrivateEmptyFilesThatVanishWithTheirOwner)
{
    CScratchFolder scratch;
    std::string firstPath;
    {
        CTempFile first = NewTempFile();
        CTempFile second = NewTempFile();
        ASSERT_TRUE(first && second);
        firstPath = first.GetPath();
        EXPECT_NE(first.GetPath(), second.GetPath());
        // rfind with position 0 equals 0 only when the path begins with the temp folder followed
        // by "tmp". The path is printed if that check fails.
        EXPECT_EQ(first.GetPath().rfind(scratch.TempFolder() + "tmp", 0), 0u) << first.GetPath();
        EXPECT_EQ(ReadWholeFile(second.GetPath()), "");
        EXPECT_EQ(ModeOf(first.GetPath()), 0600u);
        EXPECT_EQ(scratch.CountTempFiles(), 2);
    }
    // Both files were destroyed at the end of the block, so none may remain.
    EXPECT_EQ(scratch.CountTempFiles(), 0);
}

TEST(NewTempFile, FailsWhenTheTempFolderIsMissing)
{
    CScratchFolder scratch;
    g_szTempFolder = scratch / "missing/";
    EXPECT_FALSE(NewTempFile());
}

TEST(ReplaceFromTempFile, ReplacesAReadOnlyDestinationInOneStep)
{
    CScratchFolder scratch;
    const std::string dest = scratch / "dest";
    WriteWholeFile(dest, "old");
    // Mode 0444 makes the destination read-only, which must not stop it from being replaced.
    ASSERT_EQ(::chmod(dest.c_str(), 0444), 0);

    CTempFile file = TempFileHolding("new");
    ASSERT_TRUE(ReplaceFromTempFile(file, dest));
    EXPECT_EQ(ReadWholeFile(dest), "new");
    // After a successful replace, the CTempFile is used up and leaves no file behind.
    EXPECT_FALSE(file);
    EXPECT_EQ(scratch.CountTempFiles(), 0);
}

TEST(ReplaceFromTempFile, GivesSharedFilesTheUmaskPermissionsAndKeepsOthersPrivate)
{
    CScratchFolder scratch;
    // With umask 027, the Shared file's mode is 0666 & ~027 = 0640, while the copy keeps its
    // private 0600. The umask is restored before the checks run.
    const mode_t savedUmask = ::umask(027);
    CTempFile shared = TempFileHolding("container");
    CTempFile secret = TempFileHolding("plaintext");
    EXPECT_TRUE(ReplaceFromTempFile(shared, scratch / "shared", EFileAccess::Shared));
    EXPECT_TRUE(CopyTempFileTo(secret, scratch / "secret"));
    ::umask(savedUmask);

    EXPECT_EQ(ModeOf(scratch / "shared"), 0640u);
    EXPECT_EQ(ModeOf(scratch / "secret"), 0600u);
}

TEST(ReplaceFromTempFile, FailingLeavesTheDestinationAsItWasAndNoTempFile)
{
    CScratchFolder scratch;
    // A folder standing at the destination cannot be replaced by a file.
    ASSERT_EQ(::mkdir((scratch / "dest").c_str(), 0755), 0);
    WriteWholeFile(scratch / "dest/inside", "old");

    CTempFile intoFolder = TempFileHolding("new");
    // Both a folder at the destination and a missing parent folder must fail, and neither may
    // leave a temp file behind.
    EXPECT_FALSE(ReplaceFromTempFile(intoFolder, scratch / "dest"));
    CTempFile intoMissingFolder = TempFileHolding("new");
    EXPECT_FALSE(ReplaceFromTempFile(intoMissingFolder, scratch / "missing/dest"));

    EXPECT_EQ(ReadWholeFile(scratch / "dest/inside"), "old");
    EXPECT_EQ(scratch.CountTempFiles(), 0);
}

TEST(CopyTempFileTo, CreatesANewFileButNeverReplacesOne)
{
    CScratchFolder scratch;
    WriteWholeFile(scratch / "existing", "old");

    CTempFile onto = TempFileHolding("new");
    // The copy refuses an existing name, leaving "old" in place.
    EXPECT_FALSE(CopyTempFileTo(onto, scratch / "existing"));
    CTempFile fresh = TempFileHolding("new");
    EXPECT_TRUE(CopyTempFileTo(fresh, scratch / "fresh"));

    EXPECT_EQ(ReadWholeFile(scratch / "existing"), "old");
    EXPECT_EQ(ReadWholeFile(scratch / "fresh"), "new");
    EXPECT_EQ(scratch.CountTempFiles(), 0);
}

// The temp folder on another file system than the destination (a tmpfs), as when the data
// folder and the user's files live on different disks.
TEST(TempFileAcrossFileSystems, MovesBothWaysThroughAFileBesideTheDestination)
{
    CScratchFolder destinations;
    // Returns null when no separate file system is available, and the test is then skipped.
    const std::unique_ptr<CScratchFolder> temp = ScratchOnAnotherFileSystem(destinations);
    if (!temp)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";

    WriteWholeFile(destinations / "replaced", "old");
    WriteWholeFile(destinations / "kept", "old");
    CTempFile replacing = TempFileHolding("new");
    CTempFile copying = TempFileHolding("new");
    CTempFile refused = TempFileHolding("new");

    // A file moves with its time, as a rename keeps it.
    const timespec past[2] = {{1000000000, 0}, {1000000000, 123000000}};
    // futimens sets the access time from past[0] and the modification time from past[1]. The check
    // below compares the nanoseconds too, so the move must carry the exact 123000000 over.
    ASSERT_EQ(::futimens(replacing.GetFd(), past), 0);
    EXPECT_TRUE(ReplaceFromTempFile(replacing, destinations / "replaced"));
    EXPECT_TRUE(CopyTempFileTo(copying, destinations / "created"));
    EXPECT_FALSE(CopyTempFileTo(refused, destinations / "kept"));

    EXPECT_EQ(ReadWholeFile(destinations / "replaced"), "new");
    struct stat moved {};
    ASSERT_EQ(::stat((destinations / "replaced").c_str(), &moved), 0);
    EXPECT_EQ(moved.st_mtim.tv_sec, past[1].tv_sec);
    EXPECT_EQ(moved.st_mtim.tv_nsec, past[1].tv_nsec);
    EXPECT_EQ(ReadWholeFile(destinations / "created"), "new");
    EXPECT_EQ(ReadWholeFile(destinations / "kept"), "old");
    EXPECT_EQ(temp->CountTempFiles(), 0);
    // Any extra entry, such as a work file left beside the destinations, makes this comparison
    // fail.
    const std::vector<std::string> expected {"created", "kept", "replaced", "temp"};
    EXPECT_EQ(EntriesOf(destinations.Path()), expected) << "nothing may be left beside them";
}

TEST(RemoveStaleTempFiles, DeletesOnlyOldFilesThatNoLiveProcessHolds)
{
    CScratchFolder scratch;
    const timespec longAgo[2] = {{1000000000, 0}, {1000000000, 0}};
    // Writes the file, then sets both of its times to longAgo, so it counts as old.
    auto makeOld = [&](const std::string& name) {
        WriteWholeFile(scratch.TempFolder() + name, "left by a killed process");
        ASSERT_EQ(::utimensat(AT_FDCWD, (scratch.TempFolder() + name).c_str(), longAgo, 0), 0);
    };
    makeOld("tmpKILLED");
    makeOld("notours");
    WriteWholeFile(scratch.TempFolder() + "tmpRECENT", "a file being made right now");
    // The live file is also made old, so only being held by this process can keep it. "notours"
    // lacks the "tmp" prefix, and "tmpRECENT" is too new; only "tmpKILLED" may go.
    CTempFile live = NewTempFile();
    ASSERT_TRUE(live.Write("still being written"));
    ASSERT_EQ(::futimens(live.GetFd(), longAgo), 0);

    RemoveStaleTempFiles();

    // Strips the temp folder prefix so the name matches what EntriesOf lists.
    const std::string liveName = live.GetPath().substr(scratch.TempFolder().size());
    std::vector<std::string> expected {"notours", "tmpRECENT", liveName};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(EntriesOf(scratch.TempFolder()), expected);
}

// On vfat (no O_TMPFILE) a work file beside its destination has a hidden name, which a killed
// run leaves behind. The next write into the folder removes such files, but never while a live
// writer may have one there, and never a file that is not ours.
TEST(RemoveLeftoversBeside, RemovesOnlyWhatNoLiveWriterCanHold)
{
    CScratchFolder scratch;
    const CVfatMount stick(scratch.Path());
    if (!stick.GetSkipReason().empty())
        GTEST_SKIP() << stick.GetSkipReason();
    const std::string folder = stick.Path() + "/";
    WriteWholeFile(folder + ".tmp-pellmar-KILLED", "left by a killed run");
    WriteWholeFile(folder + ".tmpNOTOURS", "another program's");

    // Starting a work file beside "new" removes the killed run's leftover. The live work file then
    // takes a ".tmp-pellmar-" name of its own, which gives the two entries checked below.
    CTempFile live = NewTempFileFor(folder + "new");
    ASSERT_TRUE(live);
    ASSERT_TRUE(live.Write("being written"));
    std::vector<std::string> during = EntriesOf(stick.Path());
    ASSERT_EQ(during.size(), 2u) << "the leftover goes as the next write begins";
    EXPECT_EQ(during[0].rfind(".tmp-pellmar-", 0), 0u);
    EXPECT_EQ(during[1], ".tmpNOTOURS");

    // A fresh leftover must survive while the live writer still holds its hidden file.
    WriteWholeFile(folder + ".tmp-pellmar-KILLED", "left by another killed run");
    RemoveLeftoversBeside(folder + "other");
    EXPECT_EQ(EntriesOf(stick.Path()).size(), 3u) << "a live writer keeps every hidden file";

    // Once the copy is done, no live writer holds a hidden file, so the next removal clears the
    // leftover.
    ASSERT_TRUE(CopyTempFileTo(live, folder + "new"));
    RemoveLeftoversBeside(folder + "other");
    EXPECT_EQ(EntriesOf(stick.Path()), (std::vector<std::string> {".tmpNOTOURS", "new"}));
    EXPECT_EQ(ReadWholeFile(folder + "new"), "being written");
}

TEST(CTempFile, WriteFailingPartWayIsReported)
{
    CScratchFolder scratch;
    // With files limited to 10 bytes, writing 100 fails part way. The run must report false, and
    // no temp file may remain.
    EXPECT_FALSE(RunWithFileSizeLimit(10, [] {
        CTempFile file = NewTempFile();
        return file && file.Write(std::string(100, 'x'));
    }));
    EXPECT_EQ(scratch.CountTempFiles(), 0);
}

} // namespace
