/*
 * Runs a test step in a forked child so that process-wide changes stay out of the test runner.
 * Every public runner goes through RunPrepared, differing only in the set-up the child does before
 * the step. The set-ups are none, an alarm, a file size limit, or a switch to kOtherUserId. The
 * child's exit status carries the outcome: 0 for true, 1 for false, kSetUpFailed when set-up
 * failed. The parent turns a set-up failure or an abnormal end into an exception.
 */
#include "support/child_process.h"

#include <csignal>
#include <grp.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Exit status of a child whose set-up failed, told apart from the step's own false.
constexpr int kSetUpFailed = 2;

// Parent side: blocks until the child ends.
bool RunPrepared(const std::function<bool()>& prepare, const std::function<bool()>& step)
{
    pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("fork failed");
    if (child == 0) {
        // _exit rather than exit, so the child runs none of the atexit handlers and stdio flushes
        // it inherited from the test process.
        if (!prepare())
            ::_exit(kSetUpFailed);
        ::_exit(step() ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        throw std::runtime_error("waitpid failed");
    // A child ended by a signal (the guard's SIGALRM, for instance) or one that failed set-up
    // throws, so that the test errors out instead of reading a plain false.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == kSetUpFailed)
        throw std::runtime_error("the child process failed to set up or crashed");
    return WEXITSTATUS(status) == 0;
}

} // namespace

bool RunInChildProcess(const std::function<bool()>& step)
{
    // No set-up; the step alone runs in the child.
    return RunPrepared([] { return true; }, step);
}

bool RunGuardedInChildProcess(unsigned guardSeconds, const std::function<bool()>& step)
{
    // SIGALRM's default action ends the child, which RunPrepared reports as a crash.
    return RunPrepared(
        [guardSeconds] {
            ::alarm(guardSeconds);
            return true;
        },
        step);
}

bool RunWithFileSizeLimit(std::size_t maxFileBytes, const std::function<bool()>& step)
{
    return RunPrepared(
        [maxFileBytes] {
            // The soft and hard limits are both maxFileBytes, so the step cannot raise the limit
            // again.
            const rlimit limit {maxFileBytes, maxFileBytes};
            // SIGXFSZ is ignored before the limit takes effect. Without that, a write over the
            // limit would kill the child, which RunPrepared would report as a crash.
            return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR &&
                   ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        },
        step);
}

bool CanRunAsOtherUser()
{
    // Only an effective uid of 0 may switch to another user.
    return ::geteuid() == 0;
}

bool RunAsOtherUser(const std::function<bool()>& step)
{
    return RunPrepared(
        [] {
            // Supplementary groups and the group id are dropped first, because once setuid to an
            // unprivileged id succeeds the process may no longer change its groups.
            return ::setgroups(0, nullptr) == 0 && ::setgid(kOtherUserId) == 0 &&
                   ::setuid(kOtherUserId) == 0;
        },
        step);
}

void GiveToOtherUser(const char* path)
{
    // Throws, naming the path, when ownership cannot be changed (for instance when not running as
    // root).
    if (::chown(path, kOtherUserId, kOtherUserId) != 0)
        throw std::runtime_error(std::string("cannot chown ") + path);
}
