// Windows as the dialog code sees them: thin wrappers over a back-end handle. A CWnd does not own
// its window; the platform destroys windows with their dialog.
#pragma once

#include "toolkit/backend.h"
#include "toolkit/cstring.h"
#include "toolkit/message_map.h"
#include "toolkit/win_types.h"

#include <memory>
#include <vector>

struct CRect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

class CMenu {
public:
    explicit CMenu(HMENU menu) : m_hMenu(menu) {}
    BOOL AppendMenu(UINT flags, UINT id = 0, const char* text = nullptr);

    HMENU m_hMenu;
};

class CWnd : public CCmdTarget {
public:
    CWnd() = default;
    explicit CWnd(HWND window) : m_hWnd(window) {}
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }

    void SetWindowText(const char* text);
    void GetWindowText(CString& text) const;
    void SetFocus();
    void UpdateWindow();
    BOOL IsIconic() const;
    void GetClientRect(CRect* rect) const;
    LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
    HICON SetIcon(HICON icon, BOOL bigIcon);

    // The window's system menu, or null when it has none. bRevert is accepted for the
    // familiar call form; the menu is never reset.
    CMenu* GetSystemMenu(BOOL bRevert);

    // A child control of this window; the wrapper lives as long as this object.
    CWnd* GetDlgItem(int id);
    void SetDlgItemText(int id, const char* text);

    HWND m_hWnd = nullptr;

protected:
    // Called from a handler: let the platform's default handling take the event after all.
    void Default() { m_defaultRequested = true; }
    // Runs the maps for one back-end event; false when the platform is to handle it.
    bool RouteEvent(backend::Event& event);
    // Forgets the wrappers of child controls (their windows are gone).
    void ReleaseChildren();

private:
    std::vector<std::unique_ptr<CWnd>> m_children;
    std::unique_ptr<CMenu> m_systemMenu;
    bool m_defaultRequested = false;
};

// Painting of one WM_PAINT, for the lifetime of the object.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* window);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON icon);

private:
    CWnd* m_window;
    HDC m_hDC;
};

int GetSystemMetrics(int index);
