#include "cli/terminal.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <thread>
#include <unistd.h>

namespace {

// The handler's way out: a byte into this pipe, read by the watch's thread. It stays open for
// the process's life, so that a handler running on another thread while a watch ends never
// writes into a descriptor that has been reused meanwhile.
int g_wake[2] = {-1, -1};

void OnResize(int) {
    const int saved = errno;
    const char byte = 0;
    [[maybe_unused]] const ssize_t written = write(g_wake[1], &byte, 1);
    errno = saved;
}

} // namespace

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

bool EnableTerminalSequences(std::FILE* stream) {
    return IsTerminal(stream);
}

TerminalSize TerminalSizeOf(std::FILE* stream) {
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) {
        return {};
    }
    return {size.ws_col, size.ws_row};
}

struct TerminalResizeWatch::State {
    std::function<void()> resized;
    struct sigaction previous = {};
    bool installed = false;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

TerminalResizeWatch::TerminalResizeWatch(std::function<void()> resized)
    : m_state(std::make_unique<State>()) {
    // The read end blocks the watching thread; the write end never blocks the handler.
    if (g_wake[0] < 0 && pipe2(g_wake, O_CLOEXEC) == 0) {
        fcntl(g_wake[1], F_SETFL, fcntl(g_wake[1], F_GETFL) | O_NONBLOCK);
    }
    if (g_wake[0] < 0) {
        return; // the drawing still reads the size each time it draws
    }
    State& state = *m_state;
    state.resized = std::move(resized);
    struct sigaction action = {};
    action.sa_handler = OnResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    state.installed = sigaction(SIGWINCH, &action, &state.previous) == 0;
    state.thread = std::thread([&state] {
        for (;;) {
            char bytes[64];
            const ssize_t got = read(g_wake[0], bytes, sizeof bytes);
            if (state.stopping || (got < 0 && errno != EINTR)) {
                return;
            }
            if (got > 0) {
                state.resized();
            }
        }
    });
}

TerminalResizeWatch::~TerminalResizeWatch() {
    State& state = *m_state;
    if (state.installed) {
        sigaction(SIGWINCH, &state.previous, nullptr);
    }
    if (!state.thread.joinable()) {
        return;
    }
    state.stopping = true;
    const char byte = 0;
    while (write(g_wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
    state.thread.join();
}
