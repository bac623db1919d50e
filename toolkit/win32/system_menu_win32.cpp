// The system menu and the painting of a minimised dialog.
#include "toolkit/backend.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <vector>

namespace {

// Paint structures of the paints in progress (at most one per window).
std::vector<PAINTSTRUCT> g_paints;

} // namespace

backend::Menu backend::GetSystemMenu(Window dialog) {
    // FALSE asks for the window's own modifiable copy of the menu; TRUE would throw that copy away
    // and restore the default.
    return ::GetSystemMenu(static_cast<HWND>(dialog), FALSE);
}

void backend::AppendMenuItem(Menu menu, unsigned flags, unsigned id, const std::string& text) {
    std::wstring wide = Widen(text);
    AppendMenuW(static_cast<HMENU>(menu), flags, id,
                (flags & MF_SEPARATOR) ? nullptr : wide.c_str());
}

intptr_t backend::SendWindowMessage(Window window, unsigned message, uintptr_t wparam,
                                    intptr_t lparam) {
    return SendMessageW(static_cast<HWND>(window), message, wparam, lparam);
}

int backend::GetSystemMetric(int index) {
    return GetSystemMetrics(index);
}

void backend::GetClientSize(Window window, int* width, int* height) {
    RECT client{};
    GetClientRect(static_cast<HWND>(window), &client);
    *width = client.right - client.left;
    *height = client.bottom - client.top;
}

// Keeps the filled PAINTSTRUCT, because the caller receives only the device context while the
// system call that ends the paint needs the structure. Each call must be matched by EndPaint, or
// its entry stays in g_paints.
backend::PaintContext backend::BeginPaint(Window window) {
    PAINTSTRUCT paint{};
    HDC dc = ::BeginPaint(static_cast<HWND>(window), &paint);
    g_paints.push_back(paint);
    return dc;
}

void backend::DrawIcon(PaintContext context, int x, int y, Icon icon) {
    ::DrawIcon(static_cast<HDC>(context), x, y, static_cast<HICON>(icon));
}

void backend::EndPaint(Window window, PaintContext context) {
    // Looks the structure up by its device context, so paints of different windows may overlap and
    // end in any order. A context not in the list is ignored.
    for (auto it = g_paints.begin(); it != g_paints.end(); ++it) {
        if (it->hdc == context) {
            ::EndPaint(static_cast<HWND>(window), &*it);
            // Erased only after the system call has used the element; the iterator is invalid from
            // here on, so the loop must not continue.
            g_paints.erase(it);
            return;
        }
    }
}
