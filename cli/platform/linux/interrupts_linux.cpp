#include "cli/interrupts.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler must not take a lock");
std::atomic<int> g_count{0};
std::atomic<bool> g_hungUp{false};
std::atomic<bool> g_hangUpCounts{false};
// The pipe stays open for the process's life: a handler still running on another thread
// while a watch ends must never write into a descriptor that has been reused meanwhile.
int g_wake[2] = {-1, -1};

struct Watch {
    InterruptWatch::Handler handler;
    struct sigaction previous[std::size(kSignals)] = {};
    bool installed[std::size(kSignals)] = {};
    std::atomic<bool> stopping{false};
    std::thread thread;
};
// Plain pointer: a program that exits with a watch in place must not have a running thread
// destroyed on the way out.
Watch* g_watch = nullptr;

// Only async-signal-safe work here: count, then wake the watching thread. A hang-up is
// counted only as the first interrupt, and only where the watch takes it as one.
void OnSignal(int signal) {
    const int saved = errno;
    if (signal != SIGHUP) {
        g_count.fetch_add(1);
    } else {
        g_hungUp = true;
        int none = 0;
        if (!g_hangUpCounts || !g_count.compare_exchange_strong(none, 1)) {
            errno = saved;
            return;
        }
    }
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(g_wake[1], &byte, 1);
    errno = saved;
}

void Deliver(Watch* watch) {
    int delivered = 0;
    for (;;) {
        char bytes[64];
        const ssize_t got = read(g_wake[0], bytes, sizeof bytes);
        if (got < 0 && errno != EINTR) {
            return;
        }
        // Several interrupts may come with one wake-up; each gets its own call.
        for (const int count = g_count.load(); delivered < count;) {
            watch->handler(++delivered);
        }
        if (watch->stopping) {
            return;
        }
    }
}

} // namespace

InterruptWatch::InterruptWatch(Handler handler, HangUp hangUp) {
    // The read end blocks the watching thread; the write end never blocks the handler.
    if (g_wake[0] < 0 && pipe2(g_wake, O_CLOEXEC) == 0) {
        fcntl(g_wake[1], F_SETFL, fcntl(g_wake[1], F_GETFL) | O_NONBLOCK);
    }
    g_count = 0;
    g_hungUp = false;
    g_hangUpCounts = hangUp == HangUp::FirstInterrupt;
    g_watch = new Watch;
    g_watch->handler = std::move(handler);
    // Without the pipe no interrupt could reach the handler; the signals keep their defaults.
    for (size_t i = 0; i < std::size(kSignals) && g_wake[0] >= 0; ++i) {
        struct sigaction action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(kSignals[i], nullptr, &g_watch->previous[i]) == 0 &&
            g_watch->previous[i].sa_handler != SIG_IGN) {
            g_watch->installed[i] = sigaction(kSignals[i], &action, nullptr) == 0;
        }
    }
    g_watch->thread = std::thread(Deliver, g_watch);
}

InterruptWatch::~InterruptWatch() {
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        if (!g_watch->installed[i]) {
            continue;
        }
        if (kSignals[i] == SIGHUP && g_hungUp) {
            signal(SIGHUP, SIG_IGN);
        } else {
            sigaction(kSignals[i], &g_watch->previous[i], nullptr);
        }
    }
    g_watch->stopping = true;
    const char byte = 0;
    while (write(g_wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
    g_watch->thread.join();
    delete g_watch;
    g_watch = nullptr;
}

int InterruptWatch::Count() const {
    return g_count.load();
}
