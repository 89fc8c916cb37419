// One writer per data folder: while the real window program runs (on the X server of
// run_under_xvfb.sh), `pellmar` commands that change the data folder refuse and change nothing,
// and a second window program on the same data folder does not start, whatever runtime folder
// each of them was given; commands that only read still work. A writer that is killed leaves the
// data folder free.
#include "cli/command_support.h"
#include "support/local_server.h"
#include "support/run_program.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

namespace {

using SEnvironment = std::map<std::string, std::string>;

const std::string kWindowRuns =
    "pellmar: Pellmar-Gate is running: close it first, or make this change there (it keeps the "
    "lists in memory and would undo a change made here)\n";
const std::string kCommandRuns =
    "pellmar: another pellmar command is changing your lists: try again when it has ended\n";

// What xdotool prints for arguments, without the final line end; empty when it fails.
std::string Xdotool(const std::vector<std::string>& arguments)
{
    SProgramResult result = RunProgram(XDOTOOL_PROGRAM, arguments, "/");
    if (result.m_nExitStatus != 0)
        return {};
    while (!result.m_out.empty() && result.m_out.back() == '\n')
        result.m_out.pop_back();
    return result.m_out;
}

// The window program started in the background; killed by its process id should it still run at
// the end.
class CWindowProgram {
public:
    CWindowProgram(const CScratchFolder& scratch, const std::string& name,
                   const SEnvironment& environment)
        : m_errPath(scratch / (name + ".err")),
          m_program(PELLMAR_GATE_PROGRAM, {}, scratch.Path(), environment,
                    scratch / (name + ".out"), m_errPath)
    {
    }

    pid_t GetPid() const { return m_program.GetPid(); }
    std::string GetError() const { return ReadWholeFile(m_errPath); }

    // The first window the program shows (its main window, or the message box of a start that
    // failed); empty when it ended first or showed none within 20 s.
    std::string WaitForWindow() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && IsRunning()) {
            const std::string windows =
                Xdotool({"search", "--onlyvisible", "--pid", std::to_string(GetPid())});
            if (!windows.empty())
                return windows.substr(0, windows.find('\n'));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    // Presses Return in its first window, which closes a message box and the main window alike,
    // and gives the exit status.
    int PressReturnAndWait()
    {
        const std::string window = WaitForWindow();
        if (window.empty())
            return -1;
        Xdotool({"windowfocus", "--sync", window, "key", "Return"});
        return m_program.Wait();
    }

    bool EndsBySignal(int signalNumber) { return m_program.EndsBySignal(signalNumber); }

private:
    // Looks without reaping: the exit status is still to be had.
    bool IsRunning() const
    {
        siginfo_t ended {};
        const int looked =
            ::waitid(P_PID, static_cast<id_t>(GetPid()), &ended, WEXITED | WNOHANG | WNOWAIT);
        return looked == 0 && ended.si_pid == 0;
    }

    std::string m_errPath;
    CBackgroundProgram m_program;
};

class PellmarWriterTest : public ::testing::Test {
protected:
    PellmarWriterTest()
    {
        for (const std::string& folder : {m_runtime, m_otherRuntime})
            EXPECT_EQ(::mkdir(folder.c_str(), 0700), 0);
    }

    // The data folder of the scratch folder, and runtime as the runtime folder (empty: none).
    SEnvironment Environment(const std::string& runtime) const
    {
        return {
            {"XDG_DATA_HOME", m_scratch / "data"}, {"XDG_RUNTIME_DIR", runtime}, {"no_proxy", "*"}};
    }

    SProgramResult Pellmar(const std::vector<std::string>& arguments,
                           const std::string& runtime) const
    {
        return RunProgram(PELLMAR_PROGRAM, arguments, m_scratch.Path(), Environment(runtime));
    }

    SProgramResult AddDestination(const std::string& name, const std::string& runtime) const
    {
        return Pellmar({"dest", "add", "--force", name, "http://127.0.0.1:1/" + name + ".pub"},
                       runtime);
    }

    std::string DestConf() const { return ReadWholeFile(m_dataFolder + "/dest.conf"); }

    CScratchFolder m_scratch;
    const std::string m_dataFolder = m_scratch / "data/Talvex/pellmar";
    const std::string m_runtime = m_scratch / "runtime";
    const std::string m_otherRuntime = m_scratch / "other-runtime";
};

// The runtime folder decides which window a start hands its files to, never who may write: a
// command given another runtime folder, or none, is refused as one given the window's is. Before
// the lock was kept in the data folder, those two went through and the window's next save undid
// their change.
TEST_F(PellmarWriterTest, ChangesAreRefusedWhileTheWindowProgramRunsWhateverTheRuntimeFolder)
{
    ASSERT_EQ(AddDestination("Bob", m_runtime).m_nExitStatus, 0);
    const std::string before = DestConf();
    {
        CWindowProgram window(m_scratch, "window", Environment(m_runtime));
        ASSERT_FALSE(window.WaitForWindow().empty()) << window.GetError();

        const std::vector<std::string> changes[] = {
            {"dest", "add", "--force", "Carol", "http://127.0.0.1:1/carol.pub"},
            {"dest", "remove", "Bob"},
            {"settings", "set", "--user", "bob"},
            {"keys", "create", "New"},
        };
        for (const std::string& runtime : {m_runtime, m_otherRuntime, std::string()}) {
            for (const auto& change : changes) {
                const SProgramResult refused = Pellmar(change, runtime);
                EXPECT_EQ(refused.m_nExitStatus, kExitDataFolderBusy)
                    << change[0] << ' ' << change[1] << " with runtime folder '" << runtime << "'";
                EXPECT_EQ(refused.m_err, kWindowRuns);
            }
        }
        EXPECT_EQ(DestConf(), before);
        EXPECT_EQ(EntriesOf(m_dataFolder + "/keys"), std::vector<std::string>());

        const SProgramResult listed = Pellmar({"dest", "list"}, m_otherRuntime);
        EXPECT_EQ(listed.m_nExitStatus, 0) << listed.m_err;
        EXPECT_EQ(listed.m_out, "Bob\thttp://127.0.0.1:1/Bob.pub\n");
        EXPECT_EQ(Pellmar({"settings", "show"}, m_runtime).m_nExitStatus, 0);

        // Return ends the main window as the user ends it.
        EXPECT_EQ(window.PressReturnAndWait(), 0);
    }
    // Once it has ended, changes go through again.
    EXPECT_EQ(Pellmar({"dest", "remove", "Bob"}, m_runtime).m_nExitStatus, 0);
}

// A start with another runtime folder cannot hand over to the running window; before the lock was
// kept in the data folder it became a second window on the same lists, each undoing the other's
// changes at its next save.
TEST_F(PellmarWriterTest, ASecondWindowProgramOnTheSameDataFolderDoesNotStart)
{
    CWindowProgram first(m_scratch, "first", Environment(m_runtime));
    ASSERT_FALSE(first.WaitForWindow().empty()) << first.GetError();

    CWindowProgram second(m_scratch, "second", Environment(m_otherRuntime));
    ASSERT_FALSE(second.WaitForWindow().empty()) << second.GetError();
    EXPECT_EQ(second.GetError(), "pellmar-gate: cannot start: another Pellmar-Gate is running on "
                                 "the data folder " +
                                     m_dataFolder + ": use that one, or close it first\n");
    EXPECT_EQ(second.PressReturnAndWait(), 1);

    // The first one runs on and is still the only writer.
    EXPECT_FALSE(first.WaitForWindow().empty());
    EXPECT_EQ(AddDestination("Carol", m_otherRuntime).m_nExitStatus, kExitDataFolderBusy);
    EXPECT_EQ(first.PressReturnAndWait(), 0);
}

// The kernel drops the lock of a process however it ends: a window program killed mid-run leaves
// nothing behind that would refuse the next writer.
TEST_F(PellmarWriterTest, AKilledWindowProgramLeavesTheDataFolderFree)
{
    CWindowProgram window(m_scratch, "window", Environment(m_runtime));
    ASSERT_FALSE(window.WaitForWindow().empty()) << window.GetError();
    ASSERT_EQ(AddDestination("Bob", m_otherRuntime).m_nExitStatus, kExitDataFolderBusy);
    ASSERT_TRUE(window.EndsBySignal(SIGKILL));

    const SProgramResult added = AddDestination("Bob", m_otherRuntime);
    EXPECT_EQ(added.m_nExitStatus, 0) << added.m_err;
    EXPECT_NE(DestConf().find("Bob"), std::string::npos);
}

// A changing command is a writer for its whole run: while one waits for a slow web server, a
// second command and a window program are refused, and once it is killed both may write.
TEST_F(PellmarWriterTest, AChangingCommandHoldsTheDataFolderUntilItEnds)
{
    const std::string log = m_scratch / "web.log";
    const CLocalServer web("http_server.py", {"--root", m_scratch.Path(), "--log", log});
    CBackgroundProgram slow(
        PELLMAR_PROGRAM,
        {"dest", "add", "--force", "Slow", "http://" + web.GetAddress() + "/delay/60/slow.pub"},
        m_scratch.Path(), Environment(m_runtime), m_scratch / "slow.out", m_scratch / "slow.err");
    // The command fetches the key once it holds the lists.
    for (int i = 0; i < 400 && ReadWholeFile(log).find("GET /delay/60/") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_NE(ReadWholeFile(log).find("GET /delay/60/"), std::string::npos);

    const SProgramResult refused = AddDestination("Bob", m_otherRuntime);
    EXPECT_EQ(refused.m_nExitStatus, kExitDataFolderBusy);
    EXPECT_EQ(refused.m_err, kCommandRuns);
    CWindowProgram window(m_scratch, "window", Environment(m_otherRuntime));
    ASSERT_FALSE(window.WaitForWindow().empty()) << window.GetError();
    EXPECT_EQ(window.GetError(), "pellmar-gate: cannot start: a pellmar command is changing the "
                                 "data folder " +
                                     m_dataFolder + ": start again when it has ended\n");
    EXPECT_EQ(window.PressReturnAndWait(), 1);

    ASSERT_TRUE(slow.EndsBySignal(SIGKILL));
    const SProgramResult added = AddDestination("Bob", m_otherRuntime);
    EXPECT_EQ(added.m_nExitStatus, 0) << added.m_err;
    EXPECT_EQ(DestConf().find("Slow"), std::string::npos);
}

} // namespace
