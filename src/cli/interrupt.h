#pragma once

#include <csignal>

// Catches Ctrl-C (SIGINT), SIGTERM and SIGHUP (the terminal went away) for its lifetime, so that
// the work going on stops cleanly: the handler only sets a flag, which the work's progress
// callback reads and answers with "stop", and the operation then removes what it had begun. Ended
// by a signal, the command must die of that signal at the end (Reraise), so that a shell or a
// script's loop sees it stop. A signal the program was started with ignored stays ignored.
//
// Only work that reads the flag may run inside the scope; elsewhere the signals keep their
// default effect and end the program at once. A system call under way when a signal comes goes
// on; the work notices the flag at its next progress call. A wait for the user is made with
// WaitForInput, which a signal ends at once.
class CInterruptCatcher {
public:
    CInterruptCatcher();
    ~CInterruptCatcher();
    CInterruptCatcher(const CInterruptCatcher&) = delete;
    CInterruptCatcher& operator=(const CInterruptCatcher&) = delete;

    // True once a caught signal has come.
    static bool IsInterrupted();

    // Waits until fd has something to read (or has ended). False when a caught signal came first,
    // also one that came a moment before the wait began.
    static bool WaitForInput(int fd);

    // Puts the default effect of the signal that came back and raises it again: the process ends
    // as if it had never been caught. Returns only when no signal came.
    void Reraise();

private:
    struct sigaction m_previous[3] {};
};
