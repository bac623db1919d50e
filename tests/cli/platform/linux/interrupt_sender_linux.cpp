#include "tests/cli/interrupt_sender.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};
std::atomic<int> g_earlierCalls{0};

void CountCall(int) {
    g_earlierCalls.fetch_add(1);
}

void SetAll(void (*handler)(int)) {
    for (const int signal : kSignals) {
        struct sigaction action = {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaction(signal, &action, nullptr);
    }
}

} // namespace

bool RouteInterruptsHere() {
    // A test run started in the background may have inherited them ignored.
    SetAll(SIG_DFL);
    return true;
}

int InterruptKinds() {
    return static_cast<int>(std::size(kSignals));
}

std::string InterruptName(int kind) {
    return strsignal(kSignals[kind]);
}

// To the process, as a terminal or kill(1) sends it, not to this thread alone.
void SendInterrupt(int kind) {
    kill(getpid(), kSignals[kind]);
}

void InstallEarlierHandler() {
    g_earlierCalls = 0;
    SetAll(CountCall);
}

int EarlierHandlerCalls() {
    return g_earlierCalls.load();
}

void RemoveEarlierHandler() {
    SetAll(SIG_DFL);
}
