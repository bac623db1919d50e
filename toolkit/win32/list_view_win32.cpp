// The report-view list over its control messages.
#include "toolkit/backend.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <commctrl.h>

#include <iterator>

namespace {

LRESULT Send(backend::Window window, UINT message, WPARAM wparam, LPARAM lparam) {
    return SendMessageW(static_cast<HWND>(window), message, wparam, lparam);
}

// GetDpiForWindow came with Windows 10 1607; before it every monitor had the system's DPI, which
// the window's device context tells. Looked up at run time so the program still starts there.
int WindowDpi(HWND window) {
    using DpiForWindow = UINT(WINAPI*)(HWND);
    static const auto dpiForWindow = reinterpret_cast<DpiForWindow>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (dpiForWindow) {
        return static_cast<int>(dpiForWindow(window));
    }
    HDC dc = GetDC(window);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(window, dc);
    return dpi;
}

// The marks' icons, in the order of the list's small image list.
const LPCWSTR kMarkIcons[] = {IDI_HAND, IDI_EXCLAMATION, IDI_ASTERISK};
constexpr unsigned kMarks[] = {MB_ICONHAND, MB_ICONEXCLAMATION, MB_ICONASTERISK};

// The list's small image list of the marks, made on its first use; the list destroys it.
void EnsureMarkImages(HWND list) {
    if (Send(list, LVM_GETIMAGELIST, LVSIL_SMALL, 0) != 0) {
        return;
    }
    HIMAGELIST images =
        ImageList_Create(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                         ILC_COLOR32 | ILC_MASK, static_cast<int>(std::size(kMarkIcons)), 0);
    for (LPCWSTR icon : kMarkIcons) {
        ImageList_AddIcon(images, LoadIconW(nullptr, icon));
    }
    Send(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
}

} // namespace

void backend::ListSetItemMark(Window list, int item, unsigned mark) {
    HWND hwnd = static_cast<HWND>(list);
    EnsureMarkImages(hwnd);
    LVITEMW lv{};
    lv.mask = LVIF_IMAGE;
    lv.iItem = item;
    lv.iImage = I_IMAGENONE;
    for (size_t i = 0; i < std::size(kMarks); ++i) {
        if (kMarks[i] == mark) {
            lv.iImage = static_cast<int>(i);
        }
    }
    Send(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&lv));
}

void backend::ListEnsureVisible(Window list, int item) {
    Send(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(item), FALSE);
}

void backend::ListSetExtendedStyle(Window list, uint32_t style) {
    Send(list, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(style));
}

void backend::ListInsertColumn(Window list, int column, const std::string& heading, int format,
                               int width) {
    std::wstring text = Widen(heading);
    LVCOLUMNW col{};
    col.mask = LVCF_FMT | LVCF_WIDTH | LVCF_TEXT | LVCF_SUBITEM;
    col.fmt = format;
    // Widths come in pixels at 96 DPI. The program is per-monitor DPI aware, so they grow with
    // the monitor's scale as the dialog's layout in dialog units does.
    col.cx = MulDiv(width, WindowDpi(static_cast<HWND>(list)), USER_DEFAULT_SCREEN_DPI);
    col.pszText = text.data();
    col.iSubItem = column;
    Send(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(&col));
}

int backend::ListInsertItem(Window list, int index, const std::string& text) {
    std::wstring wide = Widen(text);
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = index;
    item.pszText = wide.data();
    return static_cast<int>(Send(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void backend::ListSetItemText(Window list, int item, int subItem, const std::string& text) {
    std::wstring wide = Widen(text);
    LVITEMW lv{};
    lv.iSubItem = subItem;
    lv.pszText = wide.data();
    Send(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
}

void backend::ListSetItemData(Window list, int item, intptr_t data) {
    LVITEMW lv{};
    lv.mask = LVIF_PARAM;
    lv.iItem = item;
    lv.lParam = data;
    Send(list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&lv));
}

intptr_t backend::ListGetItemData(Window list, int item) {
    LVITEMW lv{};
    lv.mask = LVIF_PARAM;
    lv.iItem = item;
    return Send(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&lv)) ? lv.lParam : 0;
}

int backend::ListGetItemCount(Window list) {
    return static_cast<int>(Send(list, LVM_GETITEMCOUNT, 0, 0));
}

int backend::ListGetSelectedCount(Window list) {
    return static_cast<int>(Send(list, LVM_GETSELECTEDCOUNT, 0, 0));
}

int backend::ListGetNextItem(Window list, int start, unsigned flags) {
    return static_cast<int>(
        Send(list, LVM_GETNEXTITEM, static_cast<WPARAM>(start), MAKELPARAM(flags, 0)));
}

void backend::ListSetItemState(Window list, int item, unsigned state, unsigned mask) {
    LVITEMW lv{};
    lv.stateMask = mask;
    lv.state = state;
    Send(list, LVM_SETITEMSTATE, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
}

void backend::ListDeleteAllItems(Window list) {
    Send(list, LVM_DELETEALLITEMS, 0, 0);
}
