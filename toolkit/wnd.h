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

struct CPoint {
    int x = 0, y = 0;
};

class CWnd;

// A menu: the window's system menu, or one loaded from the resources (which this object then
// owns and frees).
class CMenu {
public:
    CMenu() = default;
    explicit CMenu(HMENU menu) : m_hMenu(menu) {}
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;

    BOOL AppendMenu(UINT flags, UINT id = 0, const char* text = nullptr);

    // The menu resource id (its popups are reached with GetSubMenu).
    BOOL LoadMenu(UINT id);
    BOOL DestroyMenu();
    // The popup at position; the wrapper lives as long as this object.
    CMenu* GetSubMenu(int position);
    // flags: MF_BYCOMMAND with MF_ENABLED or MF_GRAYED.
    UINT EnableMenuItem(UINT id, UINT flags);
    // Shows this popup at the screen point; the item chosen reaches window's message map as a
    // command once the menu has closed. flags (TPM_*) are accepted for the familiar call form.
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* window);

    HMENU m_hMenu = nullptr;

private:
    bool m_owned = false;
    std::vector<std::unique_ptr<CMenu>> m_subMenus;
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
    BOOL EnableWindow(BOOL enable = TRUE);
    void GetClientRect(CRect* rect) const;
    // The window's frame in screen coordinates.
    void GetWindowRect(CRect* rect) const;
    LRESULT SendMessage(UINT message, WPARAM wparam = 0, LPARAM lparam = 0);
    HICON SetIcon(HICON icon, BOOL bigIcon);

    // The window's system menu, or null when it has none. bRevert is accepted for the
    // familiar call form; the menu is never reset.
    CMenu* GetSystemMenu(BOOL bRevert);

    // A child control of this window; the wrapper lives as long as this object.
    CWnd* GetDlgItem(int id);
    void SetDlgItemText(int id, const char* text);
    // The check box id: BST_CHECKED or BST_UNCHECKED.
    UINT IsDlgButtonChecked(int id);
    void CheckDlgButton(int id, UINT check);

    // Timer events with id reach OnTimer (ON_WM_TIMER) every elapseMs until KillTimer.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, void* callback = nullptr);
    BOOL KillTimer(UINT_PTR id);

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

// Adapters of the window messages whose handlers take windows and points.
namespace message_map_detail {
template <auto M> void CallTimer(CCmdTarget* t, const EventArgs& a) {
    (Target<M>(t)->*M)(static_cast<UINT_PTR>(a.id));
}
// The window asked for its menu, as a wrapper that lives for the call.
template <auto M> void CallContextMenu(CCmdTarget* t, const EventArgs& a) {
    CWnd window(a.from);
    const auto packed = static_cast<uint32_t>(a.param);
    const CPoint point{static_cast<int16_t>(packed & 0xFFFF), static_cast<int16_t>(packed >> 16)};
    (Target<M>(t)->*M)(&window, point);
}
} // namespace message_map_detail

#define ON_WM_TIMER()                                                                              \
    {backend::EventKind::Timer, 0, 0, &message_map_detail::CallTimer<&ThisClass::OnTimer>},
#define ON_WM_CONTEXTMENU()                                                                        \
    {backend::EventKind::ContextMenu, 0, 0,                                                        \
     &message_map_detail::CallContextMenu<&ThisClass::OnContextMenu>},
