// One writer at a time: while the real window program runs (on the X server of
// run_under_xvfb.sh), `pellmar` commands that change the data folder refuse and change nothing;
// commands that only read still work.
#include "app/single_instance.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// The window program, started in the background on its own data and runtime folders; stopped
// by its process id whatever the outcome.
class CRunningWindowProgram {
public:
    CRunningWindowProgram(const std::string& dataHome, const std::string& runtimeFolder)
    {
        m_pid = ::fork();
        if (m_pid == 0) {
            ::setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", runtimeFolder.c_str(), 1);
            ::execl(PELLMAR_GATE_PROGRAM, PELLMAR_GATE_PROGRAM, static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~CRunningWindowProgram()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    CRunningWindowProgram(const CRunningWindowProgram&) = delete;
    CRunningWindowProgram& operator=(const CRunningWindowProgram&) = delete;

    // Waits until the program owns the single-instance name or has ended.
    bool WaitUntilRunning(const std::string& runtimeFolder) const
    {
        for (int i = 0; i < 400; ++i) {
            if (CSingleInstance::IsNameTaken({runtimeFolder}) == true)
                return true;
            if (::waitpid(m_pid, nullptr, WNOHANG) != 0)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    pid_t m_pid = -1;
};

TEST(PellmarWriterTest, ChangesWaitForTheWindowProgramAndReadingDoesNot)
{
    CScratchFolder scratch;
    const std::string runtime = scratch / "runtime";
    ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
    const std::map<std::string, std::string> environment {
        {"XDG_DATA_HOME", scratch / "data"}, {"XDG_RUNTIME_DIR", runtime}, {"no_proxy", "*"}};
    const auto pellmar = [&](const std::vector<std::string>& arguments) {
        return RunProgram(PELLMAR_PROGRAM, arguments, scratch.Path(), environment);
    };
    ASSERT_EQ(
        pellmar({"dest", "add", "--force", "Bob", "http://127.0.0.1:1/bob.pub"}).m_nExitStatus, 0);
    const std::string destConf = scratch / "data/Talvex/pellmar/dest.conf";
    const std::string before = ReadWholeFile(destConf);
    EXPECT_EQ(CSingleInstance::IsNameTaken({runtime}), false);

    {
        CRunningWindowProgram window(scratch / "data", runtime);
        ASSERT_TRUE(window.WaitUntilRunning(runtime));

        const std::string refusal =
            "pellmar: Pellmar-Gate is running: close it first, or make this change there (it "
            "keeps the lists in memory and would undo a change made here)\n";
        const std::vector<std::string> changes[] = {
            {"dest", "add", "--force", "Carol", "http://127.0.0.1:1/carol.pub"},
            {"dest", "remove", "Bob"},
            {"settings", "set", "--user", "bob"},
            {"keys", "create", "New"},
        };
        for (const auto& change : changes) {
            const SProgramResult refused = pellmar(change);
            EXPECT_EQ(refused.m_nExitStatus, 1) << change[1];
            EXPECT_EQ(refused.m_err, refusal);
        }
        EXPECT_EQ(ReadWholeFile(destConf), before);
        EXPECT_EQ(EntriesOf(scratch / "data/Talvex/pellmar/keys"), std::vector<std::string>());

        const SProgramResult listed = pellmar({"dest", "list"});
        EXPECT_EQ(listed.m_nExitStatus, 0) << listed.m_err;
        EXPECT_EQ(listed.m_out, "Bob\thttp://127.0.0.1:1/bob.pub\n");
        EXPECT_EQ(pellmar({"settings", "show"}).m_nExitStatus, 0);
    }
    // Once it has ended, changes go through again.
    EXPECT_EQ(CSingleInstance::IsNameTaken({runtime}), false);
    EXPECT_EQ(pellmar({"dest", "remove", "Bob"}).m_nExitStatus, 0);
}

} // namespace
