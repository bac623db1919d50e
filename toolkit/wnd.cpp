#include "toolkit/wnd.h"

#include <utility>

BOOL CMenu::AppendMenu(UINT flags, UINT id, const char* text) {
    backend::AppendMenuItem(m_hMenu, flags, id, text ? text : "");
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

void CWnd::GetClientRect(CRect* rect) const {
    *rect = CRect{};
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

bool CWnd::RouteEvent(backend::Event& event) {
    LRESULT result = 0;
    EventArgs args{event.id, event.code, event.window, event.param, &result};
    // A handler may route further events to this window meanwhile (a message box, an
    // immediate repaint): each event keeps its own request for the platform's handling.
    const bool outerRequest = std::exchange(m_defaultRequested, false);
    const bool handled = DispatchEvent(event.kind, args) && !m_defaultRequested;
    m_defaultRequested = outerRequest;
    if (handled) {
        event.result = result;
    }
    return handled;
}

void CWnd::ReleaseChildren() {
    m_children.clear();
    m_systemMenu.reset();
}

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
