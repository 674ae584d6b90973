// The network thread's loop: the busy-poll setting, polling for its spin
// and then sleeping, and stopping while it polls.

#include <gtest/gtest.h>
#include <pthread.h>
#include <time.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "net/NetworkLoop.h"

namespace {

double ThreadCpuSeconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

}  // namespace

TEST(NetworkLoop, BusyPollSettingIsReadAsWholeMicroseconds) {
    const struct {
        const char* value;  // nullptr: unset
        unsigned int micros;
    } cases[] = {
        {nullptr, 0}, {"", 0},   {"250", 250}, {"0", 0},          {"abc", 0},
        {"-5", 0},    {"12x", 0}, {"+7", 0},   {"5000000", 1000000}, {"99999999999999999999", 1000000},
    };
    for (const auto& c : cases) {
        if (c.value)
            setenv("QUORL_BUSY_POLL_US", c.value, 1);
        else
            unsetenv("QUORL_BUSY_POLL_US");
        EXPECT_EQ(quorl::BusyPollMicros(), c.micros) << (c.value ? c.value : "(unset)");
    }
    unsetenv("QUORL_BUSY_POLL_US");
}

// Handlers that come while it polls run at once; once quiet for its spin it
// sleeps until the next one (its processor time stays far below the wait),
// and it returns when it runs out of work.
TEST(NetworkLoop, PollsForItsSpinThenSleepsUntilTheNextHandler) {
    boost::asio::io_context io;
    boost::asio::steady_timer soon(io, std::chrono::microseconds(500)), late(io, std::chrono::milliseconds(400));
    std::atomic<int> ran{0};
    soon.async_wait([&](const boost::system::error_code&) { ++ran; });
    late.async_wait([&](const boost::system::error_code&) { ++ran; });
    double cpu = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread loop([&] {
        const double before = ThreadCpuSeconds();
        quorl::RunNetworkLoop(io, 50000);
        cpu = ThreadCpuSeconds() - before;
    });
    loop.join();
    EXPECT_EQ(ran.load(), 2);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(400));
    // Two spins of 50 ms polled; the 350 ms between them slept.
    EXPECT_GT(cpu, 0.005) << "the loop did not poll";
    EXPECT_LT(cpu, 0.3) << "the loop kept polling instead of sleeping";
}

// Stopped while it polls, by a handler or straight from another thread: it
// returns at once, long before its spin (a minute) would end.
TEST(NetworkLoop, StopsWhenStoppedWhilePolling) {
    for (const bool fromHandler : {true, false}) {
        boost::asio::io_context io;
        auto work = boost::asio::make_work_guard(io);  // never out of work
        std::atomic<bool> done{false};
        std::thread loop([&] {
            quorl::RunNetworkLoop(io, 60u * 1000000u);
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (fromHandler)
            boost::asio::post(io, [&] { io.stop(); });
        else
            io.stop();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(done.load()) << (fromHandler ? "stopped by a handler" : "stopped from another thread");
        if (!done) {
            work.reset();
            io.stop();
        }
        loop.join();
    }
}
