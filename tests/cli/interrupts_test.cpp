// The interrupt watch, with real interrupts sent to this process: every one counted and
// handed over in order on a thread of the watch's own, and the earlier handling back once
// the watch ends.
#include "cli/interrupts.h"
#include "tests/cli/interrupt_sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Upper limit for each wait here. A missing interrupt then fails an expectation instead of hanging
// the test, while a wait that is met ends early.
constexpr auto kPatience = std::chrono::seconds(10);

// Records the handler's calls under one mutex, because the watch's thread appends while the test's
// thread reads. The handler captures `this`, so a Calls object must outlive its watch: the tests
// declare it first, and reverse destruction ends the watch before it.
class Calls {
public:
    InterruptWatch::Handler Handler() {
        return [this](int count) {
            std::lock_guard lock(m_mutex);
            m_counts.push_back(count);
            m_threads.push_back(std::this_thread::get_id());
            m_changed.notify_all();
        };
    }
    // The counts handed over, once there are `wanted` of them or the patience ran out.
    std::vector<int> WaitFor(size_t wanted) {
        std::unique_lock lock(m_mutex);
        // The predicate is checked before sleeping, so calls that came earlier still count. On a
        // timeout the shorter list is returned, and the caller's comparison shows what is missing.
        m_changed.wait_for(lock, kPatience, [&] { return m_counts.size() >= wanted; });
        return m_counts;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_counts;
    std::vector<std::thread::id> m_threads;
};

class Interrupts : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so no interrupt is sent that
        // could end the process.
        if (!RouteInterruptsHere()) {
            GTEST_SKIP() << "interrupts cannot be sent to this process here";
        }
    }
};

TEST_F(Interrupts, EachIsCountedAndHandedOverInOrder) {
    Calls calls;
    InterruptWatch watch(calls.Handler(), InterruptWatch::HangUp::FirstInterrupt);
    std::vector<int> expected;
    for (int i = 0; i < 4; ++i) {
        // Cycles through the kinds: with two of them, the four rounds send 0, 1, 0, 1.
        const int kind = i % InterruptKinds();
        SendInterrupt(kind);
        expected.push_back(i + 1);
        // Waiting here before the next send keeps the interrupts apart; the third round, for
        // example, expects {1, 2, 3}.
        EXPECT_EQ(calls.WaitFor(expected.size()), expected) << InterruptName(kind);
    }
    EXPECT_EQ(watch.Count(), 4);
    for (const std::thread::id thread : calls.Threads()) {
        EXPECT_NE(thread, std::this_thread::get_id());
    }
}

TEST_F(Interrupts, OnesInQuickSuccessionEachGetTheirCall) {
    Calls calls;
    InterruptWatch watch(calls.Handler(), InterruptWatch::HangUp::FirstInterrupt);
    for (int i = 0; i < 3; ++i) {
        // No wait between sends, so one can arrive while the handler is still busy with the one
        // before.
        SendInterrupt(i % InterruptKinds());
    }
    EXPECT_EQ(calls.WaitFor(3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(watch.Count(), 3);
}

TEST_F(Interrupts, EndingTheWatchPutsBackTheEarlierHandling) {
    // Must come before the watch, so that this is the handling the watch has to put back.
    InstallEarlierHandler();
    {
        Calls calls;
        InterruptWatch watch(calls.Handler(), InterruptWatch::HangUp::FirstInterrupt);
        SendInterrupt(0);
        EXPECT_EQ(calls.WaitFor(1), std::vector<int>{1});
        EXPECT_EQ(EarlierHandlerCalls(), 0);
    }
    SendInterrupt(0);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Polls because the earlier handler only offers a counter, with nothing to wait on.
    while (EarlierHandlerCalls() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(EarlierHandlerCalls(), 1);
    RemoveEarlierHandler();
}

TEST_F(Interrupts, ANewWatchCountsFromOne) {
    {
        Calls calls;
        InterruptWatch watch(calls.Handler(), InterruptWatch::HangUp::FirstInterrupt);
        SendInterrupt(0);
        EXPECT_EQ(calls.WaitFor(1), std::vector<int>{1});
    }
    // A fresh recorder, so the {1} below can only come from the second watch.
    Calls calls;
    InterruptWatch watch(calls.Handler(), InterruptWatch::HangUp::FirstInterrupt);
    EXPECT_EQ(watch.Count(), 0);
    SendInterrupt(0);
    EXPECT_EQ(calls.WaitFor(1), std::vector<int>{1});
}

} // namespace
