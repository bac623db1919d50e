// Timers of a dialog, delivered as WM_TIMER to its dialog procedure.
#include "toolkit/backend.h"

#include <windows.h>

bool backend::SetTimer(Window dialog, uintptr_t id, unsigned ms) {
    return ::SetTimer(static_cast<HWND>(dialog), id, ms, nullptr) != 0;
}

void backend::KillTimer(Window dialog, uintptr_t id) {
    ::KillTimer(static_cast<HWND>(dialog), id);
}
