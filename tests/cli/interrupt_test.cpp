// The wait for the user's input and the stop signals: a signal ends the wait whenever it comes,
// also a moment before the wait begins, where a plain read would miss it and wait for ever.
#include "cli/interrupt.h"
#include "util/unique_fd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace {

// A pipe whose reading end the wait watches.
struct SPipe {
    SPipe()
    {
        int ends[2] = {-1, -1};
        if (::pipe(ends) != 0)
            throw std::runtime_error("pipe failed");
        m_read = CUniqueFd(ends[0]);
        m_write = CUniqueFd(ends[1]);
    }
    CUniqueFd m_read;
    CUniqueFd m_write;
};

struct SWaitCase {
    const char* m_szWhat;
    std::function<void(SPipe&)> m_before;                          // done before the wait begins
    std::function<void(SPipe&, pthread_t waiter)> m_duringTheWait; // from another thread
    bool m_bExpectedInput;
};

TEST(InterruptTest, TheWaitForInputEndsWithTheInputOrAStopSignal)
{
    const auto nothing = [](SPipe&) {};
    const auto nothingDuring = [](SPipe&, pthread_t) {};
    const auto type = [](SPipe& pipe) { ASSERT_EQ(::write(pipe.m_write.Get(), "x\n", 2), 2); };
    const auto typeDuring = [&](SPipe& pipe, pthread_t) { type(pipe); };
    // The signal goes to the waiting thread, as to a command that has no other.
    const auto signalDuring = [](int signalNumber) {
        return [signalNumber](SPipe&, pthread_t waiter) { ::pthread_kill(waiter, signalNumber); };
    };
    const SWaitCase cases[] = {
        {"input already there", type, nothingDuring, true},
        {"input typed during the wait", nothing, typeDuring, true},
        {"the input ended", [](SPipe& pipe) { pipe.m_write = CUniqueFd(); }, nothingDuring, true},
        {"SIGINT a moment before the wait", [](SPipe&) { ::raise(SIGINT); }, nothingDuring, false},
        {"SIGTERM during the wait", nothing, signalDuring(SIGTERM), false},
        {"SIGHUP during the wait", nothing, signalDuring(SIGHUP), false},
    };
    for (const SWaitCase& test : cases) {
        SCOPED_TRACE(test.m_szWhat);
        SPipe pipe;
        CInterruptCatcher interrupts;
        // A wait that misses its signal ends the test program instead of hanging it.
        ::alarm(30);
        test.m_before(pipe);
        std::thread other([&test, &pipe, waiter = ::pthread_self()] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            test.m_duringTheWait(pipe, waiter);
        });
        EXPECT_EQ(CInterruptCatcher::WaitForInput(pipe.m_read.Get()), test.m_bExpectedInput);
        other.join();
        ::alarm(0);
        EXPECT_EQ(CInterruptCatcher::IsInterrupted(), !test.m_bExpectedInput);
    }
}

} // namespace
