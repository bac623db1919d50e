#include "tests/cli/interrupt_sender.h"

#include <windows.h>

#include <atomic>

namespace {

std::atomic<int> g_earlierCalls{0};

BOOL WINAPI CountCall(DWORD) {
    g_earlierCalls.fetch_add(1);
    return TRUE;
}

} // namespace

// Console events go to the processes of a console; a test run often has none, or shares one
// with the tools that started it, so the test gets a console of its own.
bool RouteInterruptsHere() {
    FreeConsole();
    return AllocConsole() != 0;
}

// Ctrl-Break cannot be sent this way under Wine, and closing the console cannot be sent at
// all, so only Ctrl-C is.
int InterruptKinds() {
    return 1;
}

std::string InterruptName(int) {
    return "Ctrl-C";
}

void SendInterrupt(int) {
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
}

void InstallEarlierHandler() {
    g_earlierCalls = 0;
    SetConsoleCtrlHandler(CountCall, TRUE);
}

int EarlierHandlerCalls() {
    return g_earlierCalls.load();
}

void RemoveEarlierHandler() {
    SetConsoleCtrlHandler(CountCall, FALSE);
}
