#include "app/single_instance.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr const char* kInstanceName = "PELLMARGATE_SINGLE_INSTANCE_HANDLE_TALVEX";
// Two starts at the same moment: the one that lost the lock may find the winner's socket not yet
// listening; it tries again for about a second before it gives up.
constexpr int kConnectAttempts = 20;
constexpr int kConnectPauseMicroseconds = 50000;
// A request has to arrive, and its confirmation to come back, within this time: a peer that
// stalls can hold neither the watcher nor a later start for longer.
constexpr int kTransferTimeoutSeconds = 5;
constexpr char kConfirmation = 1;

std::string ErrorText()
{
    return std::strerror(errno);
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

// Why path is no folder of ours alone, or empty when it is one; made 0700 when missing. Refused
// when someone else made it or others may enter it (they could plant our socket, or connect to
// it under our name).
std::string PrivateFolderFault(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot be made (" + ErrorText() + ")";
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0)
        return "cannot be examined (" + ErrorText() + ")";
    if (!S_ISDIR(status.st_mode))
        return "is no folder";
    if (status.st_uid != ::getuid())
        return "belongs to another user";
    if ((status.st_mode & 0077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
        return std::string("is open to other users (mode ") + mode + ")";
    }
    return {};
}

void SetTransferTimeout(int socket)
{
    const timeval timeout {kTransferTimeoutSeconds, 0};
    (void)::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    (void)::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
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
// absolute path.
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
        if (fields[i].empty() || fields[i][0] != '/')
            return std::nullopt;
        request.m_files.push_back(std::move(fields[i]));
    }
    return request;
}

bool SendAll(int socket, const std::string& bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t count =
            ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        sent += static_cast<std::size_t>(count);
    }
    return true;
}

// What the peer sends until it closes its side; nothing when that is more than a request may be,
// or the peer stalls or fails.
std::optional<std::string> ReceiveRequest(int socket)
{
    std::string bytes(CSingleInstance::kMaxRequestBytes + 1, '\0');
    const long long count = ReadFull(socket, bytes.data(), bytes.size());
    if (count < 0 || static_cast<std::size_t>(count) > CSingleInstance::kMaxRequestBytes)
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(count));
    return bytes;
}

// Hands message to the owner of the socket and waits for its confirmation.
bool HandOver(const std::string& socketPath, const std::string& message)
{
    sockaddr_un address {};
    if (!MakeAddress(socketPath, address))
        return false;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        CUniqueFd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!client.IsOpen())
            return false;
        if (::connect(client.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) !=
            0) {
            ::usleep(kConnectPauseMicroseconds);
            continue;
        }
        SetTransferTimeout(client.Get());
        char confirmation = 0;
        return SendAll(client.Get(), message) && ::shutdown(client.Get(), SHUT_WR) == 0 &&
               ReadFull(client.Get(), &confirmation, 1) == 1 && confirmation == kConfirmation;
    }
    return false;
}

// True when the connection comes from a process of this user.
bool IsFromThisUser(int connection)
{
    ucred peer {};
    socklen_t size = sizeof peer;
    return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == ::getuid();
}

// How /proc/locks names a file: major and minor device number in hexadecimal, then the inode.
std::string LockTableName(const struct stat& status)
{
    std::ostringstream name;
    name << std::hex;
    name.width(2);
    name.fill('0');
    name << major(status.st_dev) << ':';
    name.width(2);
    name << minor(status.st_dev) << ':' << std::dec << status.st_ino;
    return name.str();
}

// Whether the table of held locks lists an flock lock on the file called name. A line reads
// "ID: FLOCK ADVISORY WRITE PID MAJ:MIN:INODE START END"; a waiter's line has "->" after the ID
// and holds nothing.
bool HasFlock(std::istream& table, const std::string& name)
{
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string id, kind, advisory, mode, pid, file;
        fields >> id >> kind >> advisory >> mode >> pid >> file;
        if (kind == "FLOCK" && file == name)
            return true;
    }
    return false;
}

} // namespace

CSingleInstance::CSingleInstance(RequestHandler onRequest, std::vector<std::string> runtimeFolders)
    : m_onRequest(std::move(onRequest)), m_runtimeFolders(std::move(runtimeFolders))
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
    (void)::unlink(m_socketPath.c_str());
}

std::vector<std::string> CSingleInstance::DefaultRuntimeFolders()
{
    std::vector<std::string> folders;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/')
        folders.emplace_back(runtime);
    const char* temp = std::getenv("TMPDIR");
    const std::string tempFolder = temp && temp[0] == '/' ? temp : "/tmp";
    folders.push_back(tempFolder + "/pellmar-runtime-" + std::to_string(::getuid()));
    return folders;
}

std::optional<bool> CSingleInstance::IsNameTaken(const std::vector<std::string>& runtimeFolders)
{
    // The folder a start would choose: the first private one.
    auto folder =
        std::find_if(runtimeFolders.begin(), runtimeFolders.end(),
                     [](const std::string& each) { return PrivateFolderFault(each).empty(); });
    if (folder == runtimeFolders.end())
        return false;
    struct stat status {};
    if (::stat((*folder + "/" + kInstanceName + ".lock").c_str(), &status) != 0)
        return errno == ENOENT ? std::optional(false) : std::nullopt;
    std::ifstream table("/proc/locks");
    if (!table)
        return std::nullopt;
    return HasFlock(table, LockTableName(status));
}

std::string CSingleInstance::ChooseRuntimeFolder()
{
    std::string faults;
    for (const std::string& folder : m_runtimeFolders) {
        const std::string fault = PrivateFolderFault(folder);
        if (fault.empty())
            return folder;
        faults += (faults.empty() ? "" : "; ") + folder + " " + fault;
    }
    m_error = "no private runtime folder for the single-instance lock: " + faults;
    return {};
}

EInstanceStart CSingleInstance::Start(const SInstanceRequest& request)
{
    const std::string folder = ChooseRuntimeFolder();
    if (folder.empty())
        return EInstanceStart::Failed;
    m_socketPath = folder + "/" + kInstanceName;
    const std::string lockPath = m_socketPath + ".lock";
    m_lock = CUniqueFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!m_lock.IsOpen()) {
        m_error = "cannot open " + lockPath + ": " + ErrorText();
        return EInstanceStart::Failed;
    }
    if (::flock(m_lock.Get(), LOCK_EX | LOCK_NB) != 0) {
        const bool taken = errno == EWOULDBLOCK;
        m_error = "cannot lock " + lockPath + ": " + ErrorText();
        m_lock.Close();
        if (!taken)
            return EInstanceStart::Failed;
        const std::string message = EncodeRequest(request);
        if (message.size() > kMaxRequestBytes) {
            m_error = "too many files to hand to the running instance at once";
            return EInstanceStart::Failed;
        }
        if (!HandOver(m_socketPath, message)) {
            m_error = "the running instance did not take the request (" + m_socketPath + ")";
            return EInstanceStart::Failed;
        }
        m_error.clear();
        return EInstanceStart::Handed;
    }
    int stopPipe[2];
    if (!Listen(m_socketPath) || ::pipe2(stopPipe, O_CLOEXEC) != 0) {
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

bool CSingleInstance::Listen(const std::string& socketPath)
{
    sockaddr_un address {};
    if (!MakeAddress(socketPath, address)) {
        errno = ENAMETOOLONG;
        return false;
    }
    // We hold the lock, so a socket file there was left by an instance that died.
    if (::unlink(socketPath.c_str()) != 0 && errno != ENOENT)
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
        CUniqueFd connection(::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
        if (connection.IsOpen() && IsFromThisUser(connection.Get()))
            Serve(connection.Get());
    }
}

// A request that is not whole is dropped unconfirmed: its sender reports that it was not taken.
void CSingleInstance::Serve(int connection)
{
    SetTransferTimeout(connection);
    const std::optional<std::string> message = ReceiveRequest(connection);
    std::optional<SInstanceRequest> request = message ? DecodeRequest(*message) : std::nullopt;
    if (!request)
        return;
    if (m_onRequest)
        m_onRequest(std::move(*request));
    (void)::send(connection, &kConfirmation, 1, MSG_NOSIGNAL);
}
