#include "app/single_instance.h"

#include "support/child_process.h"
#include "support/scratch_folder.h"
#include "util/unique_fd.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Sets an environment variable (or, given null, removes it) for the scope's lifetime.
class CEnvironmentScope {
public:
    CEnvironmentScope(const char* name, const char* value) : m_name(name)
    {
        if (const char* previous = std::getenv(name))
            m_previous = previous;
        Set(value);
    }
    ~CEnvironmentScope() { Set(m_previous ? m_previous->c_str() : nullptr); }
    CEnvironmentScope(const CEnvironmentScope&) = delete;
    CEnvironmentScope& operator=(const CEnvironmentScope&) = delete;

private:
    void Set(const char* value)
    {
        if (value)
            ::setenv(m_name.c_str(), value, 1);
        else
            ::unsetenv(m_name.c_str());
    }

    std::string m_name;
    std::optional<std::string> m_previous;
};

// Collects the requests of later starts as the watcher thread reports them.
class CRequestLog {
public:
    CSingleInstance::RequestHandler Handler()
    {
        return [this](SInstanceRequest request) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(std::move(request));
            m_changed.notify_all();
        };
    }
    // Waits (bounded, so a lost request fails the test instead of hanging it) for count requests.
    bool WaitFor(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10),
                                  [&] { return m_requests.size() >= count; });
    }
    std::size_t Count()
    {
        std::lock_guard lock(m_mutex);
        return m_requests.size();
    }
    SInstanceRequest At(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        return m_requests.at(index);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SInstanceRequest> m_requests;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    std::string Runtime() const { return m_scratch / "run"; }
    std::string SocketPath() const
    {
        return Runtime() + "/PELLMARGATE_SINGLE_INSTANCE_HANDLE_TALVEX";
    }

    CScratchFolder m_scratch;
    CRequestLog m_first;
};

TEST_F(SingleInstanceTest, LaterStartsEndAndSignalTheFirst)
{
    CSingleInstance first(m_first.Handler(), {Runtime()});
    ASSERT_EQ(first.Start(), EInstanceStart::First);
    EXPECT_EQ(ModeOf(Runtime()), 0700u);

    for (std::size_t start = 1; start <= 3; ++start) {
        CSingleInstance later(nullptr, {Runtime()});
        EXPECT_EQ(later.Start(), EInstanceStart::Handed);
        EXPECT_TRUE(m_first.WaitFor(start)) << "signal " << start;
    }
    // A start from another process, as a second launch of the program is.
    const std::string runtime = Runtime();
    EXPECT_TRUE(RunInChildProcess([runtime] {
        return CSingleInstance(nullptr, {runtime}).Start() == EInstanceStart::Handed;
    }));
    EXPECT_TRUE(m_first.WaitFor(4));
    EXPECT_TRUE(m_first.At(3).m_files.empty());
}

// The files and the activation token of a later start reach the first as they were sent, in
// order, names with blanks, line breaks and non-ASCII letters included.
TEST_F(SingleInstanceTest, ALaterStartHandsItsFilesAndTokenToTheFirst)
{
    CSingleInstance first(m_first.Handler(), {Runtime()});
    ASSERT_EQ(first.Start(), EInstanceStart::First);
    const SInstanceRequest request {
        {"/home/u/report 2024.enp", "/home/u/line\nbreak.enp", "/home/u/\xc3\xa5r.enp"},
        "token-from-the-launcher"};
    const std::string runtime = Runtime();
    EXPECT_TRUE(RunInChildProcess([runtime, request] {
        return CSingleInstance(nullptr, {runtime}).Start(request) == EInstanceStart::Handed;
    }));
    ASSERT_TRUE(m_first.WaitFor(1));
    EXPECT_EQ(m_first.At(0).m_files, request.m_files);
    EXPECT_EQ(m_first.At(0).m_activationToken, request.m_activationToken);
}

// More names than a request may carry: the later start fails, saying so, instead of sending a
// part; the first hears nothing.
TEST_F(SingleInstanceTest, ARequestOverTheBoundIsRefusedBySender)
{
    CSingleInstance first(m_first.Handler(), {Runtime()});
    ASSERT_EQ(first.Start(), EInstanceStart::First);
    SInstanceRequest request;
    const std::string name = "/" + std::string(4000, 'n');
    while (request.m_files.size() * (name.size() + 1) <= CSingleInstance::kMaxRequestBytes)
        request.m_files.push_back(name);
    CSingleInstance later(nullptr, {Runtime()});
    EXPECT_EQ(later.Start(request), EInstanceStart::Failed);
    EXPECT_NE(later.GetError().find("too many files"), std::string::npos) << later.GetError();
    EXPECT_EQ(m_first.Count(), 0u);
}

// What another process of the user may send that is no request: oversized, a name that is no
// absolute path, a field left open. None reaches the handler or is confirmed; a good request
// afterwards still is.
TEST_F(SingleInstanceTest, MalformedRequestsAreDroppedUnconfirmed)
{
    CSingleInstance first(m_first.Handler(), {Runtime()});
    ASSERT_EQ(first.Start(), EInstanceStart::First);
    const std::string oversized(CSingleInstance::kMaxRequestBytes + 1, 'x');
    for (const std::string& message :
         {oversized, std::string("token\0relative.enp\0", 19), std::string("token\0/a", 8)}) {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath().c_str());
        CUniqueFd client(::socket(AF_UNIX, SOCK_STREAM, 0));
        ASSERT_EQ(
            ::connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
            0);
        // The owner may stop reading an oversized request early: a broken pipe is expected then.
        (void)::send(client.Get(), message.data(), message.size(), MSG_NOSIGNAL);
        ::shutdown(client.Get(), SHUT_WR);
        char confirmation = 0;
        EXPECT_LE(::read(client.Get(), &confirmation, 1), 0) << message.size();
    }
    CSingleInstance later(nullptr, {Runtime()});
    EXPECT_EQ(later.Start({{"/a.enp"}, {}}), EInstanceStart::Handed);
    ASSERT_TRUE(m_first.WaitFor(1));
    EXPECT_EQ(m_first.Count(), 1u);
}

TEST_F(SingleInstanceTest, TheNameIsFreeAgainOnceTheFirstHasEnded)
{
    {
        CSingleInstance first(m_first.Handler(), {Runtime()});
        ASSERT_EQ(first.Start(), EInstanceStart::First);
    }
    CSingleInstance again(nullptr, {Runtime()});
    EXPECT_EQ(again.Start(), EInstanceStart::First);
    EXPECT_EQ(m_first.Count(), 0u);
}

TEST_F(SingleInstanceTest, ASocketLeftByACrashedInstanceIsReplaced)
{
    ASSERT_EQ(::mkdir(Runtime().c_str(), 0700), 0);
    // What a killed instance leaves: a bound socket file that nobody listens on.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", SocketPath().c_str());
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);

    CSingleInstance first(m_first.Handler(), {Runtime()});
    ASSERT_EQ(first.Start(), EInstanceStart::First);
    CSingleInstance later(nullptr, {Runtime()});
    EXPECT_EQ(later.Start(), EInstanceStart::Handed);
    EXPECT_TRUE(m_first.WaitFor(1));
}

// A runtime folder others may enter, or one of another user's (as after su), is passed over for
// the next; the fallback is made private.
TEST_F(SingleInstanceTest, ARuntimeFolderThatIsNotPrivateIsPassedOver)
{
    const std::string open = m_scratch / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    const std::string fallback = m_scratch / "fallback";
    CSingleInstance first(m_first.Handler(), {open, fallback});
    ASSERT_EQ(first.Start(), EInstanceStart::First) << first.GetError();
    EXPECT_EQ(ModeOf(fallback), 0700u);
    EXPECT_EQ(::access((open + "/PELLMARGATE_SINGLE_INSTANCE_HANDLE_TALVEX").c_str(), F_OK), -1);
    // A later start with the same folders finds the first.
    CSingleInstance later(nullptr, {open, fallback});
    EXPECT_EQ(later.Start(), EInstanceStart::Handed);
    EXPECT_TRUE(m_first.WaitFor(1));
}

TEST_F(SingleInstanceTest, AnotherUsersRuntimeFolderIsPassedOver)
{
    if (!CanRunAsOtherUser())
        GTEST_SKIP() << "giving a folder to another user needs root";
    const std::string theirs = m_scratch / "theirs";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    GiveToOtherUser(theirs.c_str());
    CSingleInstance first(m_first.Handler(), {theirs, m_scratch / "mine"});
    ASSERT_EQ(first.Start(), EInstanceStart::First) << first.GetError();
}

// With no private folder to be had, the start fails and says which folders it tried and why.
TEST_F(SingleInstanceTest, NoPrivateRuntimeFolderFailsWithTheReasons)
{
    const std::string open = m_scratch / "open";
    ASSERT_EQ(::mkdir(open.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
    const std::string file = m_scratch / "file";
    WriteWholeFile(file, "x");
    CSingleInstance guard(m_first.Handler(), {open, file});
    EXPECT_EQ(guard.Start(), EInstanceStart::Failed);
    EXPECT_EQ(guard.GetError(), "no private runtime folder for the single-instance lock: " + open +
                                    " is open to other users (mode 0777); " + file +
                                    " is no folder");
}

TEST_F(SingleInstanceTest, DefaultFoldersAreTheRuntimeFolderThenOneOfOurOwnInTheTempFolder)
{
    const std::string uid = std::to_string(::getuid());
    const struct {
        const char* m_runtime;
        const char* m_temp;
        std::vector<std::string> m_folders;
    } cases[] = {
        {"/run/user/7", "/var/tmp", {"/run/user/7", "/var/tmp/pellmar-runtime-" + uid}},
        {"relative", nullptr, {"/tmp/pellmar-runtime-" + uid}},
        {nullptr, "relative", {"/tmp/pellmar-runtime-" + uid}},
    };
    for (const auto& c : cases) {
        CEnvironmentScope runtime("XDG_RUNTIME_DIR", c.m_runtime);
        CEnvironmentScope temp("TMPDIR", c.m_temp);
        EXPECT_EQ(CSingleInstance::DefaultRuntimeFolders(), c.m_folders)
            << (c.m_runtime ? c.m_runtime : "(none)");
    }
}

} // namespace

namespace {

// The probe of the command line: it tells whether an instance owns the name without signalling
// it, and without keeping a later start from taking the name.
TEST_F(SingleInstanceTest, TellsWhetherAnInstanceRunsWithoutSignallingIt)
{
    EXPECT_EQ(CSingleInstance::IsNameTaken({Runtime()}), false);
    {
        CSingleInstance first(m_first.Handler(), {Runtime()});
        ASSERT_EQ(first.Start(), EInstanceStart::First);
        EXPECT_EQ(CSingleInstance::IsNameTaken({Runtime()}), true);
        EXPECT_EQ(CSingleInstance::IsNameTaken({Runtime()}), true);
        // Another runtime folder has its own name.
        EXPECT_EQ(CSingleInstance::IsNameTaken({m_scratch / "elsewhere"}), false);
    }
    EXPECT_EQ(m_first.Count(), 0u);
    // The lock file stays behind its owner; a lock file alone is no running instance.
    EXPECT_TRUE(PathExists(SocketPath() + ".lock"));
    EXPECT_EQ(CSingleInstance::IsNameTaken({Runtime()}), false);
    CSingleInstance next(m_first.Handler(), {Runtime()});
    EXPECT_EQ(next.Start(), EInstanceStart::First);
}

} // namespace
