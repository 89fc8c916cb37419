#pragma once

#include <csignal>

// Catches Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal went away) for its lifetime, so that
// the work going on stops cleanly: the handler only sets a flag, which the work's progress
// callback reads and answers with "stop", and the operation then removes what it had begun. Ended
// by a signal, the command must die of that signal at the end (Reraise), so that a shell or a
// script's loop sees it stop. A signal the program was started with ignored stays ignored.
//
// Only work that reads the flag may run inside the scope; elsewhere the signals keep their
// default effect and end the program at once.
class CInterruptCatcher {
public:
    // How a system call waiting when the signal comes goes on.
    enum class EWaiting {
        Resume,    // it goes on: the work notices the flag at its next progress call
        Interrupt, // it fails with EINTR, so that a wait for the user ends at once
    };

    explicit CInterruptCatcher(EWaiting waiting = EWaiting::Resume);
    ~CInterruptCatcher();
    CInterruptCatcher(const CInterruptCatcher&) = delete;
    CInterruptCatcher& operator=(const CInterruptCatcher&) = delete;

    // True once a caught signal has come.
    static bool IsInterrupted();

    // Puts the default effect of the signal that came back and raises it again: the process ends
    // as if it had never been caught. Returns only when no signal came.
    void Reraise();

private:
    struct sigaction m_previous[3] {};
};
