#include "app/single_instance.h"

#include "app/data_folders.h"
#include "util/file_system.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kInstanceName = "PELLMARGATE_SINGLE_INSTANCE_HANDLE_TALVEX";
// Two starts at the same moment: the one that lost the lock may find the winner's socket not yet
// listening; it tries again for about a second before it gives up.
constexpr int kConnectAttempts = 20;
constexpr int kConnectPauseMicroseconds = 50000;
// A later start waits this long in all for the owner's answer; longer than the owner's own
// deadline, since the owner may be serving another start first.
constexpr std::chrono::seconds kHandOverDeadline {10};
// The owner's answers.
constexpr char kTaken = 1;
constexpr char kNoRoom = 2;

// How a hand-over ended for the later start.
enum class EHandOver { Taken, NoRoom, NotTaken };

std::string ErrorText()
{
    return std::strerror(errno);
}

// The address under which the socket in folder is reached. A path of sizeof sun_path bytes or
// more does not fit an address: the folder is then reached through the descriptor held on it,
// which is as private as the folder itself and always short.
std::string SocketAddress(const std::string& folder, const CUniqueFd& folderFd)
{
    const std::string path = folder + "/" + kInstanceName;
    if (path.size() < sizeof(sockaddr_un::sun_path))
        return path;
    return "/proc/self/fd/" + std::to_string(folderFd.Get()) + "/" + kInstanceName;
}

bool MakeAddress(const std::string& path, sockaddr_un& address)
{
    address = {};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// The folder at path, opened, when it is a folder of ours alone; made 0700 when missing (its
// parent too: the cache folder may not exist on a first start). Refused, with fault saying why,
// when someone else made it or others may enter it (they could plant our socket, or connect to
// it under our name). The checks are made on the open folder, which is what is used from then on.
CUniqueFd OpenPrivateFolder(const std::string& path, std::string& fault)
{
    (void)::mkdir(ParentFolderOf(path).c_str(), 0700);
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        fault = "cannot be made (" + ErrorText() + ")";
        return {};
    }
    CUniqueFd folder(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!folder.IsOpen() || ::fstat(folder.Get(), &status) != 0) {
        fault = "cannot be examined (" + ErrorText() + ")";
        return {};
    }
    if (!S_ISDIR(status.st_mode))
        fault = "is no folder";
    else if (status.st_uid != ::getuid())
        fault = "belongs to another user";
    else if ((status.st_mode & 0077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        fault = std::string("is open to other users (mode ") + mode + ")";
    }
    return fault.empty() ? std::move(folder) : CUniqueFd();
}

// Milliseconds left until deadline, for poll; 0 once it has passed.
int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, INT_MAX));
}

// Waits until socket is ready for events, deadline passes or stop (when open) becomes readable;
// true in the first case only.
bool WaitUntilReady(int socket, short events, Clock::time_point deadline, int stop = -1)
{
    for (;;) {
        pollfd waits[2] = {{socket, events, 0}, {stop, POLLIN, 0}};
        const int ready = ::poll(waits, 2, MillisecondsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && waits[0].revents != 0 && waits[1].revents == 0;
    }
}

bool SendBefore(int socket, const std::string& bytes, Clock::time_point deadline)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        if (!WaitUntilReady(socket, POLLOUT, deadline))
            return false;
        const ssize_t count =
            ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

std::string EncodeRequest(const SInstanceRequest& request)
{
    std::string message = request.m_activationToken;
    message += '\0';
    for (const std::string& file : request.m_files) {
        message += file;
        message += '\0';
    }
    return message;
}

// The request message holds; nothing when it holds none: a field not ended, or a file that is no
// absolute path or is too long to be one.
std::optional<SInstanceRequest> DecodeRequest(const std::string& message)
{
    std::vector<std::string> fields;
    for (std::size_t start = 0; start < message.size();) {
        const std::size_t end = message.find('\0', start);
        if (end == std::string::npos)
            return std::nullopt;
        fields.push_back(message.substr(start, end - start));
        start = end + 1;
    }
    if (fields.empty())
        return std::nullopt;
    SInstanceRequest request;
    request.m_activationToken = std::move(fields.front());
    for (std::size_t i = 1; i < fields.size(); ++i) {
        if (fields[i].empty() || fields[i][0] != '/' || fields[i].size() >= PATH_MAX)
            return std::nullopt;
        request.m_files.push_back(std::move(fields[i]));
    }
    return request;
}

// The owner's answer, once it came or the deadline passed. Reading is shut down before the
// answer is looked at: from then on the owner can no longer answer, so an answer that is not
// there now never comes, and the request is not taken.
EHandOver AnswerOf(int socket, Clock::time_point deadline)
{
    (void)WaitUntilReady(socket, POLLIN, deadline);
    (void)::shutdown(socket, SHUT_RD);
    char answer = 0;
    if (::recv(socket, &answer, 1, MSG_DONTWAIT) != 1)
        return EHandOver::NotTaken;
    return answer == kTaken    ? EHandOver::Taken
           : answer == kNoRoom ? EHandOver::NoRoom
                               : EHandOver::NotTaken;
}

// Hands message to the owner of the socket at socketAddress and waits for its answer.
EHandOver HandOver(const std::string& socketAddress, const std::string& message)
{
    const Clock::time_point deadline = Clock::now() + kHandOverDeadline;
    sockaddr_un address {};
    if (!MakeAddress(socketAddress, address))
        return EHandOver::NotTaken;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        CUniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
        if (!client.IsOpen())
            return EHandOver::NotTaken;
        if (::connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
            0) {
            ::usleep(kConnectPauseMicroseconds);
            continue;
        }
        if (!SendBefore(client.Get(), message, deadline) || ::shutdown(client.Get(), SHUT_WR) != 0)
            return EHandOver::NotTaken;
        return AnswerOf(client.Get(), deadline);
    }
    return EHandOver::NotTaken;
}

// Counts files as waiting for its lifetime.
class CWaitingFiles {
public:
    CWaitingFiles(std::shared_ptr<std::atomic<std::size_t>> count, std::size_t files)
        : m_count(std::move(count)), m_files(files)
    {
        *m_count += m_files;
    }
    ~CWaitingFiles() { *m_count -= m_files; }
    CWaitingFiles(const CWaitingFiles&) = delete;
    CWaitingFiles& operator=(const CWaitingFiles&) = delete;

private:
    std::shared_ptr<std::atomic<std::size_t>> m_count;
    std::size_t m_files;
};

// True when the connection comes from a process of this user.
bool IsFromThisUser(int connection)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

} // namespace

CSingleInstance::CSingleInstance(RequestHandler onRequest, std::vector<std::string> runtimeFolders,
                                 std::chrono::milliseconds requestDeadline)
    : m_onRequest(std::move(onRequest)), m_runtimeFolders(std::move(runtimeFolders)),
      m_requestDeadline(requestDeadline)
{
}

CSingleInstance::~CSingleInstance()
{
    m_bStop = true;
    if (!m_thread.joinable())
        return;
    const char wake = 1;
    (void)::write(m_stopWrite.Get(), &wake, 1);
    m_thread.join();
    // Still holding the lock, so the socket is ours to remove.
    (void)::unlinkat(m_folder.Get(), kInstanceName, 0);
}

std::vector<std::string> CSingleInstance::DefaultRuntimeFolders()
{
    std::vector<std::string> folders;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        folders.emplace_back(runtime);
    if (const std::string cache = CacheFolderPath(); !cache.empty())
        folders.push_back(cache + "/pellmar-runtime");
    return folders;
}

std::string CSingleInstance::ChooseRuntimeFolder()
{
    std::string faults;
    for (const std::string& folder : m_runtimeFolders) {
        std::string fault;
        m_folder = OpenPrivateFolder(folder, fault);
        if (m_folder.IsOpen())
            return folder;
        faults += (faults.empty() ? "" : "; ") + folder + " " + fault;
    }
    m_error = "no private runtime folder for the single-instance lock: " +
              (faults.empty() ? std::string("neither XDG_RUNTIME_DIR nor a home folder is known")
                              : faults);
    return {};
}

EInstanceStart CSingleInstance::Start(const SInstanceRequest& request)
{
    const std::string folder = ChooseRuntimeFolder();
    if (folder.empty())
        return EInstanceStart::Failed;
    m_socketPath = folder + "/" + kInstanceName;
    const std::string lockPath = m_socketPath + ".lock";
    m_lock = CUniqueFd(::openat(m_folder.Get(), (std::string(kInstanceName) + ".lock").c_str(),
                                O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_lock.IsOpen()) {
        m_error = "cannot open " + lockPath + ": " + ErrorText();
        return EInstanceStart::Failed;
    }
    if (::flock(m_lock.Get(), LOCK_EX | LOCK_NB) == 0)
        return Watch();
    const bool taken = errno == EWOULDBLOCK;
    m_error = "cannot lock " + lockPath + ": " + ErrorText();
    m_lock.Close();
    if (!taken)
        return EInstanceStart::Failed;
    const std::string message = EncodeRequest(request);
    if (message.size() > kMaxRequestBytes || request.m_files.size() > kMaxWaitingFiles) {
        m_error = "too many files to hand to the running instance at once";
        return EInstanceStart::Failed;
    }
    switch (HandOver(SocketAddress(folder, m_folder), message)) {
    case EHandOver::Taken:
        m_error.clear();
        return EInstanceStart::Handed;
    case EHandOver::NoRoom:
        m_error = "the running instance has too many files waiting to be decrypted (at most " +
                  std::to_string(kMaxWaitingFiles) + "); try again once it has worked some off";
        return EInstanceStart::Failed;
    case EHandOver::NotTaken:
        break;
    }
    m_error = "the running instance did not take the request (" + m_socketPath + ")";
    return EInstanceStart::Failed;
}

EInstanceStart CSingleInstance::Watch()
{
    int stopPipe[2];
    if (!Listen(SocketAddress(ParentFolderOf(m_socketPath), m_folder)) ||
        ::pipe2(stopPipe, O_CLOEXEC) != 0) {
        m_error = "cannot listen on " + m_socketPath + ": " + ErrorText();
        return EInstanceStart::Failed;
    }
    m_stopRead = CUniqueFd(stopPipe[0]);
    m_stopWrite = CUniqueFd(stopPipe[1]);
    try {
        m_thread = std::thread(&CSingleInstance::WatcherThreadProc, this);
    } catch (const std::system_error& error) {
        m_error = std::string("cannot start the watcher thread: ") + error.what();
        return EInstanceStart::Failed;
    }
    return EInstanceStart::First;
}

bool CSingleInstance::Listen(const std::string& socketAddress)
{
    sockaddr_un address {};
    if (!MakeAddress(socketAddress, address)) {
        errno = ENAMETOOLONG;
        return false;
    }
    // We hold the lock, so a socket file there was left by an instance that died.
    if (::unlinkat(m_folder.Get(), kInstanceName, 0) != 0 && errno != ENOENT)
        return false;
    m_listener = CUniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return m_listener.IsOpen() &&
           ::bind(m_listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) ==
               0 &&
           ::listen(m_listener.Get(), 8) == 0;
}

void CSingleInstance::WatcherThreadProc()
{
    while (!m_bStop) {
        pollfd waits[2] = {{m_listener.Get(), POLLIN, 0}, {m_stopRead.Get(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        if (m_bStop)
            return;
        if ((waits[0].revents & POLLIN) == 0)
            continue;
        CUniqueFd connection(
            ::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (connection.IsOpen() && IsFromThisUser(connection.Get()))
            Serve(connection.Get());
    }
}

// A request that is not whole and well formed by the deadline is dropped unanswered: its sender
// reports that it was not taken.
void CSingleInstance::Serve(int connection)
{
    std::optional<SInstanceRequest> request = Receive(connection, Clock::now() + m_requestDeadline);
    if (request)
        Take(connection, std::move(*request));
}

std::optional<SInstanceRequest> CSingleInstance::Receive(int connection, Clock::time_point deadline)
{
    std::string message;
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        if (!WaitUntilReady(connection, POLLIN, deadline, m_stopRead.Get()))
            return std::nullopt;
        const ssize_t count = ::recv(connection, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count < 0)
            return std::nullopt;
        if (count == 0)
            return DecodeRequest(message);
        if (message.size() + static_cast<std::size_t>(count) > kMaxRequestBytes)
            return std::nullopt;
        message.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

// Only a request whose answer went out is handed on: the send fails once its sender has given
// up (see AnswerOf), and the request is then dropped. The answer goes without waiting: the
// sender reads nothing else from us, so its buffer has room for the one byte.
void CSingleInstance::Take(int connection, SInstanceRequest request)
{
    const std::size_t files = request.m_files.size();
    const bool room = files <= kMaxWaitingFiles && *m_pWaitingFiles <= kMaxWaitingFiles - files;
    const char answer = room ? kTaken : kNoRoom;
    if (::send(connection, &answer, 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1 || !room)
        return;
    // Only this thread adds waiting files, so the room seen above is still there.
    request.m_waiting = std::make_shared<CWaitingFiles>(m_pWaitingFiles, files);
    if (m_onRequest)
        m_onRequest(std::move(request));
}
