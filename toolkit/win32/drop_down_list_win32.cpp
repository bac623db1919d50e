// The drop-down list over its control messages.
#include "toolkit/backend.h"
#include "utf16/utf16.h"

#include <windows.h>

namespace {

LRESULT Send(backend::Window window, UINT message, WPARAM wparam, LPARAM lparam) {
    return SendMessageW(static_cast<HWND>(window), message, wparam, lparam);
}

} // namespace

int backend::ComboAddString(Window combo, const std::string& text) {
    // The named string keeps the buffer alive until the synchronous send returns. The result is
    // the new item's index, or a negative error code.
    std::wstring wide = Widen(text);
    return static_cast<int>(Send(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str())));
}

void backend::ComboSetCurSel(Window combo, int index) {
    // An index of -1 clears the selection.
    Send(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
}
