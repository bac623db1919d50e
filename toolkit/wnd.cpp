/*
 * Forwards menu, window and painting calls to the back end through stored handles, and passes
 * back-end events to the message maps. Wrappers for child controls, submenus and the system menu
 * are made on first request and cached, so asking again for the same handle gives the same pointer
 * until the cache is cleared. A menu loaded from resources is freed by its CMenu; one wrapped from
 * an existing handle is not.
 */
#include "toolkit/wnd.h"

#include <utility>

CMenu::~CMenu() {
    DestroyMenu();
}

BOOL CMenu::AppendMenu(UINT flags, UINT id, const char* text) {
    backend::AppendMenuItem(m_hMenu, flags, id, text ? text : "");
    return TRUE;
}

BOOL CMenu::LoadMenu(UINT id) {
    DestroyMenu();
    m_hMenu = backend::LoadMenuResource(static_cast<int>(id));
    m_owned = m_hMenu != nullptr;
    return m_owned ? TRUE : FALSE;
}

BOOL CMenu::DestroyMenu() {
    // The submenu wrappers are dropped even when the menu is not owned, so pointers from
    // GetSubMenu are invalid after this call. An unowned menu keeps its handle.
    m_subMenus.clear();
    if (!m_owned) {
        return FALSE;
    }
    backend::DestroyMenu(m_hMenu);
    m_hMenu = nullptr;
    m_owned = false;
    return TRUE;
}

CMenu* CMenu::GetSubMenu(int position) {
    HMENU sub = backend::GetSubMenu(m_hMenu, position);
    if (!sub) {
        return nullptr;
    }
    for (const auto& known : m_subMenus) {
        if (known->m_hMenu == sub) {
            return known.get();
        }
    }
    // The handle constructor leaves m_owned false, so the wrapper does not free the popup, which
    // is destroyed together with its parent menu.
    m_subMenus.push_back(std::make_unique<CMenu>(sub));
    return m_subMenus.back().get();
}

UINT CMenu::EnableMenuItem(UINT id, UINT flags) {
    // Either bit disables the item: MF_GRAYED (1) and MF_DISABLED (2) both pass false, MF_ENABLED
    // (0) passes true.
    backend::EnableMenuItem(m_hMenu, id, (flags & (MF_GRAYED | MF_DISABLED)) == 0);
    return 0;
}

BOOL CMenu::TrackPopupMenu(UINT, int x, int y, CWnd* window) {
    backend::TrackPopupMenu(m_hMenu, x, y, window ? window->GetSafeHwnd() : nullptr);
    return TRUE;
}

void CWnd::SetWindowText(const char* text) {
    backend::SetText(m_hWnd, text ? text : "");
}

void CWnd::GetWindowText(CString& text) const {
    text = CString(backend::GetText(m_hWnd));
}

void CWnd::SetFocus() {
    backend::SetFocus(m_hWnd);
}

void CWnd::UpdateWindow() {
    backend::UpdateWindow(m_hWnd);
}

BOOL CWnd::IsIconic() const {
    return backend::IsMinimized(m_hWnd) ? TRUE : FALSE;
}

BOOL CWnd::EnableWindow(BOOL enable) {
    backend::EnableWindow(m_hWnd, enable != FALSE);
    return TRUE;
}

void CWnd::GetWindowRect(CRect* rect) const {
    backend::GetScreenRect(m_hWnd, &rect->left, &rect->top, &rect->right, &rect->bottom);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, void*) {
    return backend::SetTimer(m_hWnd, id, elapseMs) ? id : 0;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    backend::KillTimer(m_hWnd, id);
    return TRUE;
}

void CWnd::GetClientRect(CRect* rect) const {
    *rect = CRect{};
    // The client area starts at 0,0, so its width and height serve directly as right and bottom.
    backend::GetClientSize(m_hWnd, &rect->right, &rect->bottom);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wparam, LPARAM lparam) {
    return backend::SendWindowMessage(m_hWnd, message, wparam, lparam);
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    backend::SetIcon(m_hWnd, icon, bigIcon != FALSE);
    return icon;
}

CMenu* CWnd::GetSystemMenu(BOOL) {
    HMENU menu = backend::GetSystemMenu(m_hWnd);
    if (!menu) {
        return nullptr;
    }
    // A different handle means the cached wrapper is stale; replacing it invalidates pointers
    // returned earlier.
    if (!m_systemMenu || m_systemMenu->m_hMenu != menu) {
        m_systemMenu = std::make_unique<CMenu>(menu);
    }
    return m_systemMenu.get();
}

CWnd* CWnd::GetDlgItem(int id) {
    HWND child = backend::GetDialogItem(m_hWnd, id);
    if (!child) {
        return nullptr;
    }
    // Matching is by handle, not id, so a new control under an old id gets its own wrapper. The
    // vector holds unique_ptrs, so pointers already handed out survive its growth.
    for (const auto& known : m_children) {
        if (known->m_hWnd == child) {
            return known.get();
        }
    }
    m_children.push_back(std::make_unique<CWnd>(child));
    return m_children.back().get();
}

void CWnd::SetDlgItemText(int id, const char* text) {
    if (CWnd* item = GetDlgItem(id)) {
        item->SetWindowText(text);
    }
}

UINT CWnd::IsDlgButtonChecked(int id) {
    CWnd* item = GetDlgItem(id);
    return item != nullptr && backend::IsChecked(item->m_hWnd) ? BST_CHECKED : BST_UNCHECKED;
}

void CWnd::CheckDlgButton(int id, UINT check) {
    if (CWnd* item = GetDlgItem(id)) {
        backend::SetChecked(item->m_hWnd, check == BST_CHECKED);
    }
}

bool CWnd::RouteEvent(backend::Event& event) {
    LRESULT result = 0;
    EventArgs args{event.id, event.code, event.window, event.param, &result};
    // A handler may route further events to this window meanwhile (a message box, an
    // immediate repaint): each event keeps its own request for the platform's handling.
    const bool outerRequest = std::exchange(m_defaultRequested, false);
    // Dispatch has to run before the flag is read, because the handler sets it by calling Default.
    // A handler that ran and called Default gives true && !true, so the event counts as unhandled
    // and event.result is left untouched.
    const bool handled = DispatchEvent(event.kind, args) && !m_defaultRequested;
    m_defaultRequested = outerRequest;
    if (handled) {
        event.result = result;
    }
    return handled;
}

void CWnd::ReleaseChildren() {
    // Pointers obtained from GetDlgItem and GetSystemMenu must not be used after this.
    m_children.clear();
    m_systemMenu.reset();
}

// window must not be null and must outlive this object, since the destructor asks it for the
// handle again to end the paint.
CPaintDC::CPaintDC(CWnd* window)
    : m_window(window), m_hDC(backend::BeginPaint(window->GetSafeHwnd())) {}

CPaintDC::~CPaintDC() {
    backend::EndPaint(m_window->GetSafeHwnd(), m_hDC);
}

BOOL CPaintDC::DrawIcon(int x, int y, HICON icon) {
    backend::DrawIcon(m_hDC, x, y, icon);
    return TRUE;
}

int GetSystemMetrics(int index) {
    return backend::GetSystemMetric(index);
}
