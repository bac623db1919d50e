// Texts, focus and repainting of a dialog's controls.
#include "toolkit/backend.h"
#include "utf16/utf16.h"

#include <windows.h>

std::string backend::GetText(Window window) {
    HWND hwnd = static_cast<HWND>(window);
    int length = GetWindowTextLengthW(hwnd);
    // One unit more than the length leaves room for the terminator. The reported length may exceed
    // the real one, so the text is cut to the units copied: "abc" takes a buffer of 4 and ends
    // with 3. Zero copied gives an empty string.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    int copied = GetWindowTextW(hwnd, text.data(), length + 1);
    text.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    return Narrow(text);
}

void backend::SetText(Window window, const std::string& text) {
    SetWindowTextW(static_cast<HWND>(window), Widen(text).c_str());
}

void backend::SetFocus(Window window) {
    ::SetFocus(static_cast<HWND>(window));
}

void backend::SelectAllText(Window edit) {
    // The range 0 to -1 means the whole text.
    SendMessageW(static_cast<HWND>(edit), EM_SETSEL, 0, -1);
}

void backend::SetTextLimit(Window edit, int units) {
    // The limit applies to what the user enters; SetText can still set a longer text.
    SendMessageW(static_cast<HWND>(edit), EM_LIMITTEXT, static_cast<WPARAM>(units), 0);
}

void backend::UpdateWindow(Window window) {
    ::UpdateWindow(static_cast<HWND>(window));
}

bool backend::IsChecked(Window button) {
    // The third, indeterminate state of a three-state button counts as not checked.
    return SendMessageW(static_cast<HWND>(button), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void backend::SetChecked(Window button, bool checked) {
    SendMessageW(static_cast<HWND>(button), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}
