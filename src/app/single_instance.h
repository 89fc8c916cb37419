#pragma once

#include "util/unique_fd.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What a later start hands to the instance that runs: the files it was given, as absolute paths
// in their order (bytes as the file system has them, which need not be valid UTF-8), and the
// activation token its launcher gave it (XDG_ACTIVATION_TOKEN), which lets the running instance
// take the focus on a desktop that asks for one.
struct SInstanceRequest {
    std::vector<std::string> m_files;
    std::string m_activationToken;
    // Set in a request the first instance took: its files count as waiting (against
    // CSingleInstance::kMaxWaitingFiles) as long as this, or a copy of it, lives. Whoever takes
    // the request keeps it with the files until they are worked off.
    std::shared_ptr<const void> m_waiting = nullptr;
};

// How a start went.
enum class EInstanceStart {
    First,  // this is the only instance and the watcher runs
    Handed, // another instance runs and has taken the request
    Failed, // neither: GetError() says why
};

// Keeps the program to one instance per user. The first instance owns the name
// "PELLMARGATE_SINGLE_INSTANCE_HANDLE_TALVEX" in the first private one of the runtime folders: an
// flock'ed lock file says who owns it (the kernel releases the lock when a process dies, so a
// crash leaves nothing stale), and a Unix domain socket beside it carries the requests. A later
// start connects to that socket, sends its request, waits for the owner's answer and ends; the
// first instance's watcher thread then calls its request handler.
//
// A request on the socket: the activation token and then each file, every field ended by a NUL
// byte, at most kMaxRequestBytes in all, each file an absolute path shorter than PATH_MAX bytes;
// the sender then shuts down its writing side. The owner answers one byte: 1 taken, 2 refused
// because too many files wait already. A request that is not whole and well formed within the
// owner's deadline gets no answer.
//
// Taken means taken by both sides or by neither. The owner hands a request on only when its
// answer went out, that is, while the sender still listened. A sender that gives up (its own
// deadline passed) first shuts down its reading side, after which the owner's answer can no
// longer be sent, and then looks whether the answer had come before: only with no answer there
// does it report failure. The kernel orders the two steps on the sender's socket, so there is no
// moment at which both could think otherwise.
class CSingleInstance {
public:
    using RequestHandler = std::function<void(SInstanceRequest)>;

    static constexpr std::size_t kMaxRequestBytes = 1 << 20;
    // Files of taken requests that may wait to be worked off at a time: later starts cannot
    // grow the first instance without end.
    static constexpr std::size_t kMaxWaitingFiles = 1000;
    // The time a request has from its connection to the owner's answer, however the peer
    // trickles its bytes.
    static constexpr std::chrono::milliseconds kRequestDeadline {5000};

    // onRequest runs on the watcher thread, once for each later start whose request was taken;
    // it must only hand the request over to the user-interface thread. runtimeFolders are tried
    // in order. requestDeadline bounds each request the watcher serves.
    explicit CSingleInstance(RequestHandler onRequest,
                             std::vector<std::string> runtimeFolders = DefaultRuntimeFolders(),
                             std::chrono::milliseconds requestDeadline = kRequestDeadline);
    // Stops and joins the watcher.
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // Takes the name, or hands request to the instance that has it.
    [[nodiscard]] EInstanceStart Start(const SInstanceRequest& request = {});
    // Why Start failed.
    const std::string& GetError() const { return m_error; }

    // $XDG_RUNTIME_DIR when it is an absolute path; then, for when it is not private to the user
    // (after su it may be another user's), pellmar-runtime in the user's cache folder
    // ($XDG_CACHE_HOME, else ~/.cache, made when missing), which no other user can make first.
    static std::vector<std::string> DefaultRuntimeFolders();

private:
    // The first private runtime folder; empty, with m_error set, when there is none.
    std::string ChooseRuntimeFolder();
    // Owns the name: listens and starts the watcher.
    EInstanceStart Watch();
    bool Listen(const std::string& socketAddress);
    void WatcherThreadProc();
    void Serve(int connection);
    // Receives a request on connection within the deadline; nothing when none came whole.
    std::optional<SInstanceRequest> Receive(int connection,
                                            std::chrono::steady_clock::time_point deadline);
    // Answers a taken request and hands it on when the answer went out.
    void Take(int connection, SInstanceRequest request);

    RequestHandler m_onRequest;
    std::vector<std::string> m_runtimeFolders;
    std::chrono::milliseconds m_requestDeadline;
    std::string m_socketPath;
    std::string m_error;
    CUniqueFd m_folder;
    CUniqueFd m_lock;
    CUniqueFd m_listener;
    CUniqueFd m_stopRead;
    CUniqueFd m_stopWrite;
    std::atomic<bool> m_bStop = false;
    // Files of taken requests whose m_waiting still lives; shared with those, which may outlive
    // the guard.
    std::shared_ptr<std::atomic<std::size_t>> m_pWaitingFiles =
        std::make_shared<std::atomic<std::size_t>>(0);
    std::thread m_thread;
};
