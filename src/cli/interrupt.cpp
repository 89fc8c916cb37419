#include "cli/interrupt.h"

#include <atomic>
#include <cerrno>
#include <iterator>
#include <poll.h>

namespace {

// Written by the signal handler: a lock-free atomic is safe to set there.
std::atomic<int> g_nCaughtSignal {0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void OnSignal(int signalNumber)
{
    g_nCaughtSignal.store(signalNumber);
}

// The signals that ask the command to stop, in the order m_previous keeps them.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

void Catch(int signalNumber, struct sigaction& previous)
{
    ::sigaction(signalNumber, nullptr, &previous);
    // A signal the caller chose to ignore (a job started in the background) stays ignored.
    if (previous.sa_handler == SIG_IGN)
        return;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signalNumber, &action, &previous);
}

} // namespace

CInterruptCatcher::CInterruptCatcher()
{
    g_nCaughtSignal.store(0);
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        Catch(kStopSignals[i], m_previous[i]);
}

CInterruptCatcher::~CInterruptCatcher()
{
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
        ::sigaction(kStopSignals[i], &m_previous[i], nullptr);
}

bool CInterruptCatcher::IsInterrupted()
{
    return g_nCaughtSignal.load() != 0;
}

bool CInterruptCatcher::WaitForInput(int fd)
{
    // The stop signals are held back from the look at the flag until ppoll waits with them let
    // through: one that comes in between then ends the wait instead of being missed by it.
    sigset_t stops;
    sigset_t open;
    sigemptyset(&stops);
    for (int signalNumber : kStopSignals)
        sigaddset(&stops, signalNumber);
    ::pthread_sigmask(SIG_BLOCK, &stops, &open);
    pollfd waiting {fd, POLLIN, 0};
    while (!IsInterrupted()) {
        const int ready = ::ppoll(&waiting, 1, nullptr, &open);
        if (ready > 0 || (ready < 0 && errno != EINTR))
            break;
    }
    ::pthread_sigmask(SIG_SETMASK, &open, nullptr);
    return !IsInterrupted();
}

void CInterruptCatcher::Reraise()
{
    const int signalNumber = g_nCaughtSignal.load();
    if (signalNumber == 0)
        return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    ::raise(signalNumber);
}
