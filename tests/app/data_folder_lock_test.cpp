#include "app/data_folder_lock.h"
#include "support/scratch_folder.h"
#include "support/vfat_mount.h"

#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class DataFolderLockTest : public ::testing::Test {
protected:
    std::string LockPath() const { return m_scratch / CDataFolderLock::kFileName; }

    CScratchFolder m_scratch;
};

// A process ended by SIGKILL when the test ends, whatever the outcome.
class CKilledAtEnd {
public:
    explicit CKilledAtEnd(pid_t pid) : m_pid(pid) {}
    ~CKilledAtEnd() { End(); }
    CKilledAtEnd(const CKilledAtEnd&) = delete;
    CKilledAtEnd& operator=(const CKilledAtEnd&) = delete;

    void End()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid;
};

// A child process that becomes the writer of folder as writer, says so on a pipe and waits to be
// killed; it is killed at the end of the test whatever the outcome. False when it could not take
// the lock.
std::unique_ptr<CKilledAtEnd> StartHolder(const std::string& folder, EDataWriter writer)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return nullptr;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        const CDataFolderLock lock(folder, writer);
        const char taken = lock.IsHeld() ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &taken, 1));
        for (;;)
            ::pause();
    }
    ::close(ready[1]);
    auto holder = std::make_unique<CKilledAtEnd>(child);
    char taken = 'n';
    const bool read = ::read(ready[0], &taken, 1) == 1;
    ::close(ready[0]);
    return read && taken == 'y' ? std::move(holder) : nullptr;
}

struct SWriters {
    EDataWriter m_first;
    EDataWriter m_second;
};

class DataFolderLockOrderTest : public DataFolderLockTest,
                                public ::testing::WithParamInterface<SWriters> {};

// One writer at a time, of whatever kind, and the refused one learns which kind is in its way:
// two opens in one process conflict as two processes do.
TEST_P(DataFolderLockOrderTest, TheSecondWriterIsRefusedAndToldWhoHoldsTheFolder)
{
    const CDataFolderLock first(m_scratch.Path(), GetParam().m_first);
    ASSERT_TRUE(first.IsHeld()) << first.GetError();

    const CDataFolderLock second(m_scratch.Path(), GetParam().m_second);
    EXPECT_FALSE(second.IsHeld());
    EXPECT_EQ(second.GetHolder(), GetParam().m_first);
    EXPECT_EQ(second.GetError(), "");
}

// Another process holds it: refused the same way, and free again once that process is killed.
TEST_P(DataFolderLockOrderTest, AKilledHolderLeavesTheFolderFree)
{
    std::unique_ptr<CKilledAtEnd> holder = StartHolder(m_scratch.Path(), GetParam().m_first);
    ASSERT_TRUE(holder);
    {
        const CDataFolderLock refused(m_scratch.Path(), GetParam().m_second);
        EXPECT_FALSE(refused.IsHeld());
        EXPECT_EQ(refused.GetHolder(), GetParam().m_first);
    }
    holder->End();
    const CDataFolderLock next(m_scratch.Path(), GetParam().m_second);
    EXPECT_TRUE(next.IsHeld()) << next.GetError();
}

std::string NameOf(EDataWriter writer)
{
    return writer == EDataWriter::Window ? "Window" : "Command";
}

INSTANTIATE_TEST_SUITE_P(Writers, DataFolderLockOrderTest,
                         ::testing::Values(SWriters {EDataWriter::Window, EDataWriter::Window},
                                           SWriters {EDataWriter::Window, EDataWriter::Command},
                                           SWriters {EDataWriter::Command, EDataWriter::Window},
                                           SWriters {EDataWriter::Command, EDataWriter::Command}),
                         [](const ::testing::TestParamInfo<SWriters>& writers) {
                             return NameOf(writers.param.m_first) + "Then" +
                                    NameOf(writers.param.m_second);
                         });

// A data folder on a USB stick (vfat, here through FUSE) is held as one on the disk: another
// process's lock is seen, and its kill frees the folder.
TEST_F(DataFolderLockTest, AFolderOnAVfatStickIsHeldAsOneOnTheDisk)
{
    const CVfatMount stick(m_scratch.Path());
    if (!stick.GetSkipReason().empty())
        GTEST_SKIP() << stick.GetSkipReason();
    std::unique_ptr<CKilledAtEnd> holder = StartHolder(stick.Path(), EDataWriter::Window);
    ASSERT_TRUE(holder);
    {
        const CDataFolderLock refused(stick.Path(), EDataWriter::Command);
        EXPECT_FALSE(refused.IsHeld());
        EXPECT_EQ(refused.GetHolder(), EDataWriter::Window);
    }
    holder->End();
    const CDataFolderLock next(stick.Path(), EDataWriter::Command);
    EXPECT_TRUE(next.IsHeld()) << next.GetError();
}

// The lock goes with its object; the file stays, private and empty, for the next writer to lock.
TEST_F(DataFolderLockTest, TheLockGoesWithItsObjectAndTheFileStays)
{
    {
        const CDataFolderLock first(m_scratch.Path(), EDataWriter::Window);
    }
    EXPECT_EQ(ModeOf(LockPath()), 0600u);
    EXPECT_EQ(ReadWholeFile(LockPath()), "");

    // The data folder's path as the core keeps it, ending with '/'.
    const CDataFolderLock next(m_scratch.Path() + "/", EDataWriter::Command);
    EXPECT_TRUE(next.IsHeld()) << next.GetError();
}

// A program the writer starts does not inherit the lock: once the writer ends, the folder is
// free, however long that program runs on.
TEST_F(DataFolderLockTest, AProgramTheWriterStartsDoesNotKeepTheLock)
{
    std::unique_ptr<CKilledAtEnd> sleeper;
    {
        const CDataFolderLock writer(m_scratch.Path(), EDataWriter::Window);
        ASSERT_TRUE(writer.IsHeld());
        // The pipe's end in the child closes with its exec, which ends the wait for it here.
        int started[2];
        ASSERT_EQ(::pipe2(started, O_CLOEXEC), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        sleeper = std::make_unique<CKilledAtEnd>(child);
        ::close(started[1]);
        char none = 0;
        EXPECT_EQ(::read(started[0], &none, 1), 0);
        ::close(started[0]);
    }
    const CDataFolderLock next(m_scratch.Path(), EDataWriter::Command);
    EXPECT_TRUE(next.IsHeld()) << next.GetError();
}

// What stands at the lock file's place and is no file is never taken for the lock.
TEST_F(DataFolderLockTest, SomethingOtherThanAFileAtItsPlaceIsAFailure)
{
    WriteWholeFile(m_scratch / "target", "");
    const struct {
        const char* m_kind;
        std::function<int(const char*)> m_make;
        std::string m_error;
    } cases[] = {
        {"folder", [](const char* path) { return ::mkdir(path, 0700); },
         "cannot open " + LockPath() + ": Is a directory"},
        {"FIFO", [](const char* path) { return ::mkfifo(path, 0600); },
         LockPath() + " is not a regular file"},
        {"symbolic link", [&](const char* path) { return ::symlink("target", path); },
         "cannot open " + LockPath() + ": Too many levels of symbolic links"},
    };
    for (const auto& odd : cases) {
        ASSERT_EQ(odd.m_make(LockPath().c_str()), 0) << odd.m_kind;
        const CDataFolderLock lock(m_scratch.Path(), EDataWriter::Command);
        EXPECT_FALSE(lock.IsHeld()) << odd.m_kind;
        EXPECT_EQ(lock.GetHolder(), std::nullopt) << odd.m_kind;
        EXPECT_EQ(lock.GetError(), odd.m_error) << odd.m_kind;
        ASSERT_EQ(::remove(LockPath().c_str()), 0);
    }
}

TEST_F(DataFolderLockTest, AMissingFolderIsAFailure)
{
    const CDataFolderLock lock(m_scratch / "missing", EDataWriter::Command);
    EXPECT_FALSE(lock.IsHeld());
    EXPECT_EQ(lock.GetHolder(), std::nullopt);
    EXPECT_EQ(lock.GetError(), "cannot open " + m_scratch / "missing/" +
                                   CDataFolderLock::kFileName + ": No such file or directory");
}

} // namespace
