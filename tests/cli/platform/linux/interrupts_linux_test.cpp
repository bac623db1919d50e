// A job started in the background by a shell has SIGINT ignored: the watch leaves it so, and
// still takes SIGTERM.
#include "cli/interrupts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

namespace {

TEST(InterruptsPosix, AnIgnoredSignalStaysIgnored) {
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_DFL);
    std::atomic<int> last{0};
    {
        InterruptWatch watch([&](int count) { last = count; },
                             InterruptWatch::HangUp::FirstInterrupt);
        kill(getpid(), SIGINT);
        kill(getpid(), SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (last == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Give a counted SIGINT the time to show up as a second call.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_EQ(last, 1);
        EXPECT_EQ(watch.Count(), 1);
    }
    struct sigaction now = {};
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);
    signal(SIGINT, SIG_DFL);
}

} // namespace
