#include "app/single_instance.h"

#include "support/child_process.h"
#include "support/environment_scope.h"
#include "support/scratch_folder.h"
#include "util/unique_fd.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace {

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
    // Lets go of the requests: their files no longer wait.
    void Clear()
    {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<SInstanceRequest> m_requests;
};

// A peer of the socket that is no CSingleInstance: it sends what a test gives it, as slowly as
// the test likes.
class CRawPeer {
public:
    explicit CRawPeer(const std::string& socketPath) : m_socket(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
        m_bConnected = ::connect(m_socket.Get(), reinterpret_cast<const sockaddr*>(&address),
                                 sizeof address) == 0;
    }
    bool IsConnected() const { return m_bConnected; }
    bool Send(const std::string& bytes)
    {
        return ::send(m_socket.Get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }
    void Shutdown(int how) { ::shutdown(m_socket.Get(), how); }
    void Close() { m_socket.Close(); }
    // The owner's answer byte; nothing when it closed without one.
    std::optional<char> Answer()
    {
        char answer = 0;
        if (::read(m_socket.Get(), &answer, 1) != 1)
            return std::nullopt;
        return answer;
    }

private:
    CUniqueFd m_socket;
    bool m_bConnected = false;
};

class SingleInstanceTest : public ::testing::Test {
protected:
    std::string Runtime() const { return m_scratch / "run"; }
    std::string SocketPath() const
    {
        return Runtime() + "/PELLMARGATE_SINGLE_INSTANCE_HANDLE_TALVEX";
    }
    // A later start of another process hands files over; true when they were taken.
    bool HandOverFromChild(const std::vector<std::string>& files) const
    {
        const std::string runtime = Runtime();
        return RunInChildProcess([runtime, files] {
            return CSingleInstance(nullptr, {runtime}).Start({files, {}}) == EInstanceStart::Handed;
        });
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

TEST_F(SingleInstanceTest, DefaultFoldersAreTheRuntimeFolderThenOneInTheUsersCacheFolder)
{
    const struct {
        const char* m_runtime;
        const char* m_cache;
        std::vector<std::string> m_folders;
    } cases[] = {
        {"/run/user/7", "/home/u/cache", {"/run/user/7", "/home/u/cache/pellmar-runtime"}},
        {"relative", nullptr, {"/home/u/.cache/pellmar-runtime"}},
        {nullptr, "relative", {"/home/u/.cache/pellmar-runtime"}},
    };
    CEnvironmentScope home("HOME", "/home/u");
    for (const auto& c : cases) {
        CEnvironmentScope runtime("XDG_RUNTIME_DIR", c.m_runtime);
        CEnvironmentScope cache("XDG_CACHE_HOME", c.m_cache);
        EXPECT_EQ(CSingleInstance::DefaultRuntimeFolders(), c.m_folders)
            << (c.m_runtime ? c.m_runtime : "(none)");
    }
}

// Without a private runtime folder, a folder another user made first where a fallback in the
// temp folder would be (here one open to all, and one of another user's when the test may make
// it) does not stop the start: the fallback is in the user's own cache folder, made on the way.
TEST_F(SingleInstanceTest, AFolderOthersMadeInTheTempFolderDoesNotStopTheStart)
{
    const std::string squatted = m_scratch / ("pellmar-runtime-" + std::to_string(::getuid()));
    ASSERT_EQ(::mkdir(squatted.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(squatted.c_str(), 0777), 0);
    if (CanRunAsOtherUser())
        GiveToOtherUser(squatted.c_str());
    CEnvironmentScope runtime("XDG_RUNTIME_DIR", nullptr);
    CEnvironmentScope temp("TMPDIR", m_scratch.Path().c_str());
    CEnvironmentScope cache("XDG_CACHE_HOME", (m_scratch / "cache").c_str());
    CSingleInstance first(m_first.Handler());
    ASSERT_EQ(first.Start(), EInstanceStart::First) << first.GetError();
    EXPECT_EQ(ModeOf(m_scratch / "cache/pellmar-runtime"), 0700u);
    EXPECT_TRUE(
        PathExists(m_scratch / "cache/pellmar-runtime/PELLMARGATE_SINGLE_INSTANCE_HANDLE_TALVEX"));
    CSingleInstance later(nullptr);
    EXPECT_EQ(later.Start(), EInstanceStart::Handed) << later.GetError();
    EXPECT_TRUE(m_first.WaitFor(1));
}

// A runtime folder so deep that the socket's path does not fit a socket address (108 bytes) is
// still used, and found by a later start.
TEST_F(SingleInstanceTest, ARuntimeFolderTooDeepForASocketAddressServesAsWell)
{
    const std::string deep = m_scratch / std::string(120, 'd');
    CSingleInstance first(m_first.Handler(), {deep});
    ASSERT_EQ(first.Start(), EInstanceStart::First) << first.GetError();
    EXPECT_TRUE(PathExists(deep + "/PELLMARGATE_SINGLE_INSTANCE_HANDLE_TALVEX"));
    EXPECT_TRUE(RunInChildProcess([deep] {
        return CSingleInstance(nullptr, {deep}).Start({{"/deep.enp"}, {}}) ==
               EInstanceStart::Handed;
    }));
    ASSERT_TRUE(m_first.WaitFor(1));
    EXPECT_EQ(m_first.At(0).m_files, std::vector<std::string> {"/deep.enp"});
}

// A peer that sends its request a byte at a time, each well within any wait for one byte, is cut
// off once the request's deadline has passed; what it completes afterwards is never handed on,
// and the next start is served.
TEST_F(SingleInstanceTest, ATricklingPeerIsCutOffAtTheDeadline)
{
    CSingleInstance first(m_first.Handler(), {Runtime()}, std::chrono::milliseconds(1000));
    ASSERT_EQ(first.Start(), EInstanceStart::First);
    CRawPeer peer(SocketPath());
    ASSERT_TRUE(peer.IsConnected());
    const std::string request("token\0/trickled.enp\0", 20);
    bool cutOff = false;
    for (const char byte : request) {
        if (!peer.Send(std::string(1, byte))) {
            cutOff = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(cutOff) << "the whole request went in, over " << request.size() * 200 << " ms";
    peer.Shutdown(SHUT_WR);
    EXPECT_EQ(peer.Answer(), std::nullopt);
    EXPECT_TRUE(HandOverFromChild({"/next.enp"}));
    ASSERT_TRUE(m_first.WaitFor(1));
    EXPECT_EQ(m_first.Count(), 1u);
    EXPECT_EQ(m_first.At(0).m_files, std::vector<std::string> {"/next.enp"});
}

// A sender that gave up before the answer came (it closed, or stopped listening for the answer)
// must not find its files decrypted later: its whole, well-formed request is not handed on.
TEST_F(SingleInstanceTest, ARequestWhoseSenderGaveUpIsNotHandedOn)
{
    CSingleInstance first(m_first.Handler(), {Runtime()});
    ASSERT_EQ(first.Start(), EInstanceStart::First);
    const std::string request("token\0/given-up.enp\0", 20);
    const std::pair<const char*, std::function<void(CRawPeer&)>> givingUp[] = {
        {"closed", [](CRawPeer& peer) { peer.Close(); }},
        {"stopped listening",
         [](CRawPeer& peer) {
             peer.Shutdown(SHUT_RD);
             peer.Shutdown(SHUT_WR);
         }},
    };
    std::vector<std::unique_ptr<CRawPeer>> peers;
    for (const auto& [name, giveUp] : givingUp) {
        peers.push_back(std::make_unique<CRawPeer>(SocketPath()));
        ASSERT_TRUE(peers.back()->IsConnected()) << name;
        ASSERT_TRUE(peers.back()->Send(request)) << name;
        giveUp(*peers.back());
    }
    // The watcher serves one connection after the other: once this start is through, the peers
    // before it have been dealt with.
    EXPECT_TRUE(HandOverFromChild({"/next.enp"}));
    ASSERT_TRUE(m_first.WaitFor(1));
    EXPECT_EQ(m_first.Count(), 1u);
    EXPECT_EQ(m_first.At(0).m_files, std::vector<std::string> {"/next.enp"});
}

// At most kMaxWaitingFiles files of taken requests wait at a time. A later start beyond that is
// refused, says so and hands nothing; once files have been worked off, there is room again. A
// start with more files than may ever wait is refused before it sends anything.
TEST_F(SingleInstanceTest, BeyondTheBoundOfWaitingFilesALaterStartIsRefused)
{
    CSingleInstance first(m_first.Handler(), {Runtime()});
    ASSERT_EQ(first.Start(), EInstanceStart::First);
    std::vector<std::string> many;
    for (std::size_t i = 0; i < CSingleInstance::kMaxWaitingFiles; ++i)
        many.push_back("/waiting-" + std::to_string(i) + ".enp");
    EXPECT_TRUE(HandOverFromChild(many));
    ASSERT_TRUE(m_first.WaitFor(1));

    CSingleInstance refused(nullptr, {Runtime()});
    EXPECT_EQ(refused.Start({{"/one-more.enp"}, {}}), EInstanceStart::Failed);
    EXPECT_NE(refused.GetError().find("too many files waiting to be decrypted (at most 1000)"),
              std::string::npos)
        << refused.GetError();
    // Bringing the window to the front asks no room.
    EXPECT_TRUE(HandOverFromChild({}));
    ASSERT_TRUE(m_first.WaitFor(2));

    m_first.Clear();
    EXPECT_TRUE(HandOverFromChild({"/one-more.enp"}));
    ASSERT_TRUE(m_first.WaitFor(1));
    EXPECT_EQ(m_first.At(0).m_files, std::vector<std::string> {"/one-more.enp"});

    many.push_back("/over.enp");
    CSingleInstance tooMany(nullptr, {Runtime()});
    EXPECT_EQ(tooMany.Start({many, {}}), EInstanceStart::Failed);
    EXPECT_NE(tooMany.GetError().find("too many files"), std::string::npos) << tooMany.GetError();
    EXPECT_EQ(m_first.Count(), 1u);
}

} // namespace
