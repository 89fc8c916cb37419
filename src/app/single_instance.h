#pragma once

#include "util/unique_fd.h"

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// What a later start hands to the instance that runs: the files it was given, as absolute paths
// in their order, and the activation token its launcher gave it (XDG_ACTIVATION_TOKEN), which
// lets the running instance take the focus on a desktop that asks for one.
struct SInstanceRequest {
    std::vector<std::string> m_files;
    std::string m_activationToken;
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
// start connects to that socket, sends its request, waits for the owner to confirm it and ends;
// the first instance's watcher thread then calls its request handler.
//
// A request on the socket: the activation token and then each file, every field ended by a NUL
// byte, at most kMaxRequestBytes in all; the owner answers one byte once it has the request.
class CSingleInstance {
public:
    using RequestHandler = std::function<void(SInstanceRequest)>;

    static constexpr std::size_t kMaxRequestBytes = 1 << 20;

    // onRequest runs on the watcher thread, once for each later start; it must only hand the
    // request over to the user-interface thread. runtimeFolders are tried in order.
    explicit CSingleInstance(RequestHandler onRequest,
                             std::vector<std::string> runtimeFolders = DefaultRuntimeFolders());
    // Stops and joins the watcher.
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // Takes the name, or hands request to the instance that has it.
    [[nodiscard]] EInstanceStart Start(const SInstanceRequest& request = {});
    // Why Start failed.
    const std::string& GetError() const { return m_error; }

    // $XDG_RUNTIME_DIR when it is an absolute path; then, for when it is not private to the user
    // (after su it may be another user's), pellmar-runtime-<uid> in $TMPDIR or /tmp, made 0700.
    static std::vector<std::string> DefaultRuntimeFolders();

    // Whether an instance owns the name in the first private one of runtimeFolders now, told
    // without connecting to it (so it is not signalled) and without touching its lock (so a start
    // at this moment is not disturbed): the kernel's table of held locks says it. Nothing when
    // that table cannot be read.
    static std::optional<bool>
    IsNameTaken(const std::vector<std::string>& runtimeFolders = DefaultRuntimeFolders());

private:
    // The first private runtime folder; empty, with m_error set, when there is none.
    std::string ChooseRuntimeFolder();
    bool Listen(const std::string& socketPath);
    void WatcherThreadProc();
    void Serve(int connection);

    RequestHandler m_onRequest;
    std::vector<std::string> m_runtimeFolders;
    std::string m_socketPath;
    std::string m_error;
    CUniqueFd m_lock;
    CUniqueFd m_listener;
    CUniqueFd m_stopRead;
    CUniqueFd m_stopWrite;
    std::atomic<bool> m_bStop = false;
    std::thread m_thread;
};
