#include "cli/interrupts.h"

#include <windows.h>

#include <atomic>
#include <mutex>

namespace {

// Each console event runs the routine on a new thread of the system's; the lock keeps the
// calls apart and out of a watch that has ended.
std::mutex g_mutex;
InterruptWatch::Handler* g_handler = nullptr;
std::atomic<int> g_count{0};

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
        return FALSE;
    }
    {
        std::lock_guard lock(g_mutex);
        if (g_handler == nullptr) {
            return FALSE;
        }
        (*g_handler)(++g_count);
    }
    if (event == CTRL_CLOSE_EVENT) {
        // The process ends as soon as this returns, and a few seconds later in any case;
        // until then the program may wind down as after any other interrupt.
        Sleep(INFINITE);
    }
    return TRUE;
}

} // namespace

// A console has no hang-up: closing it is an interrupt like Ctrl-C.
InterruptWatch::InterruptWatch(Handler handler, HangUp) {
    {
        std::lock_guard lock(g_mutex);
        g_count = 0;
        g_handler = new Handler(std::move(handler));
    }
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

InterruptWatch::~InterruptWatch() {
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    std::lock_guard lock(g_mutex);
    delete g_handler;
    g_handler = nullptr;
}

int InterruptWatch::Count() const {
    return g_count.load();
}
