// Modal dialogs from the executable's templates. One dialog procedure serves every dialog: it
// finds the C++ object stored at WM_INITDIALOG and turns the messages into backend events.
#include "toolkit/backend.h"

#include <windows.h>

namespace {

// The class library's help command, which F1 (WM_HELP) becomes.
constexpr int kHelpCommand = 0xE146;

// Null until WM_INITDIALOG stores the object and again after WM_DESTROY; messages such as
// WM_SETFONT arrive before the first of these.
backend::DialogEvents* EventsOf(HWND dialog) {
    return reinterpret_cast<backend::DialogEvents*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// Centres the dialog over its owner, or on the work area when it has none or the owner is
// minimised, keeping it inside the work area of its monitor.
void CentreDialog(HWND dialog) {
    RECT window;
    GetWindowRect(dialog, &window);
    MONITORINFO monitor{};
    // GetMonitorInfoW fails unless the structure's size is filled in first.
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(dialog, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT area = monitor.rcWork;
    RECT around = area;
    HWND owner = GetWindow(dialog, GW_OWNER);
    if (owner && IsWindowVisible(owner) && !IsIconic(owner)) {
        GetWindowRect(owner, &around);
    }
    int width = window.right - window.left;
    int height = window.bottom - window.top;
    // With an owner spanning 100 to 900 and a dialog 300 wide, x is 100 + (800 - 300) / 2 = 350.
    int x = around.left + (around.right - around.left - width) / 2;
    int y = around.top + (around.bottom - around.top - height) / 2;
    x = x + width > area.right ? area.right - width : x;
    y = y + height > area.bottom ? area.bottom - height : y;
    // The left and top limits come last, so a dialog larger than the work area keeps its top left
    // corner in view: 1200 wide on an area of 0 to 1000, x becomes -200 and then 0.
    x = x < area.left ? area.left : x;
    y = y < area.top ? area.top : y;
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// False when no object is stored or the object leaves the event alone; most cases then return
// FALSE, which asks the system for its default handling.
bool Deliver(HWND dialog, backend::Event& event) {
    backend::DialogEvents* events = EventsOf(dialog);
    return events && events->HandleEvent(event);
}

INT_PTR CALLBACK DialogProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    backend::Event event{backend::EventKind::Init};
    event.window = dialog;
    switch (message) {
    case WM_INITDIALOG:
        // The object must be stored before Deliver, which reads it back from this slot.
        SetWindowLongPtrW(dialog, DWLP_USER, lparam);
        Deliver(dialog, event);
        // Centring follows the Init handler, so a size the handler has changed is taken into
        // account.
        CentreDialog(dialog);
        // TRUE lets the system focus the default control; FALSE keeps the focus the handler has
        // set.
        return event.result != 0 ? TRUE : FALSE;
    case WM_COMMAND:
        event.kind = backend::EventKind::Command;
        event.window = reinterpret_cast<HWND>(lparam);
        // The low word is the control or command id and the high word the notification code:
        // 0x00010065 gives id 101 and code 1.
        event.id = LOWORD(wparam);
        event.code = HIWORD(wparam);
        return Deliver(dialog, event) ? TRUE : FALSE;
    case WM_HELP:
        event.kind = backend::EventKind::Command;
        event.id = kHelpCommand;
        Deliver(dialog, event);
        return TRUE;
    case WM_NOTIFY: {
        const NMHDR* header = reinterpret_cast<const NMHDR*>(lparam);
        event.kind = backend::EventKind::Notify;
        event.window = header->hwndFrom;
        event.id = static_cast<int>(header->idFrom);
        // Common control codes are negative numbers held in an unsigned field, and the cast
        // restores them: NM_DBLCLK becomes -3.
        event.code = static_cast<int>(header->code);
        if (!Deliver(dialog, event)) {
            return FALSE;
        }
        // A dialog procedure's return value says only whether the message was handled, so the
        // answer for the control travels in this slot and counts only with TRUE returned.
        SetWindowLongPtrW(dialog, DWLP_MSGRESULT, event.result);
        return TRUE;
    }
    case WM_SYSCOMMAND:
        event.kind = backend::EventKind::SysCommand;
        event.id = static_cast<int>(wparam);
        event.param = lparam;
        return Deliver(dialog, event) ? TRUE : FALSE;
    case WM_PAINT:
        event.kind = backend::EventKind::Paint;
        // A handler that claims this message must call BeginPaint and EndPaint, or the window
        // stays invalid and WM_PAINT keeps coming.
        return Deliver(dialog, event) ? TRUE : FALSE;
    case WM_TIMER:
        event.kind = backend::EventKind::Timer;
        event.id = static_cast<int>(wparam);
        return Deliver(dialog, event) ? TRUE : FALSE;
    case WM_CONTEXTMENU:
        // From a control (the list view passes its own up) or from the dialog itself.
        event.kind = backend::EventKind::ContextMenu;
        event.window = reinterpret_cast<HWND>(wparam);
        // Going through 32 unsigned bits drops the sign extension, so the keyboard's -1 arrives as
        // 0xFFFFFFFF in a 64-bit process too.
        event.param = static_cast<intptr_t>(static_cast<uint32_t>(lparam));
        return Deliver(dialog, event) ? TRUE : FALSE;
    case WM_QUERYDRAGICON:
        // The one message whose result is the procedure's return value itself.
        event.kind = backend::EventKind::QueryDragIcon;
        return Deliver(dialog, event) ? event.result : FALSE;
    case WM_DESTROY: {
        event.kind = backend::EventKind::Destroy;
        bool handled = Deliver(dialog, event);
        // Cleared after the Destroy event, so messages that still follow, such as WM_NCDESTROY, do
        // not reach an object that may be gone.
        SetWindowLongPtrW(dialog, DWLP_USER, 0);
        return handled ? TRUE : FALSE;
    }
    default:
        return FALSE;
    }
}

} // namespace

int backend::RunModalDialog(int templateId, Window owner, DialogEvents* events) {
    // This blocks until EndDialog supplies the result, so events must stay alive throughout. The
    // last argument arrives as WM_INITDIALOG's lparam. A dialog that cannot be created gives -1,
    // or 0 for an invalid owner.
    INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(templateId),
                                     static_cast<HWND>(owner), DialogProcedure,
                                     reinterpret_cast<LPARAM>(events));
    return static_cast<int>(result);
}

void backend::EndDialog(Window dialog, int result) {
    ::EndDialog(static_cast<HWND>(dialog), result);
}

backend::Window backend::GetDialogItem(Window dialog, int id) {
    return ::GetDlgItem(static_cast<HWND>(dialog), id);
}

bool backend::IsMinimized(Window window) {
    return IsIconic(static_cast<HWND>(window)) != FALSE;
}

void backend::EnableWindow(Window window, bool enabled) {
    ::EnableWindow(static_cast<HWND>(window), enabled ? TRUE : FALSE);
}

void backend::GetScreenRect(Window window, int* left, int* top, int* right, int* bottom) {
    // Zeroed first, so a failing call yields an empty rectangle instead of stray values.
    RECT frame{};
    ::GetWindowRect(static_cast<HWND>(window), &frame);
    *left = frame.left;
    *top = frame.top;
    *right = frame.right;
    *bottom = frame.bottom;
}

void backend::SetIcon(Window dialog, Icon icon, bool big) {
    SendMessageW(static_cast<HWND>(dialog), WM_SETICON, big ? ICON_BIG : ICON_SMALL,
                 reinterpret_cast<LPARAM>(icon));
}
