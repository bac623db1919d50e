// A list-view control in report view, attached to its dialog control by DDX_Control.
#pragma once

#include "toolkit/wnd.h"

class CListCtrl : public CWnd {
public:
    DWORD SetExtendedStyle(DWORD exStyle);
    int InsertColumn(int column, const char* heading, int format, int width);

    // Inserts a row at item->iItem with the fields item->mask names (LVIF_TEXT, LVIF_PARAM).
    // Returns the new row's index, or -1.
    int InsertItem(const LVITEM* item);
    BOOL SetItemText(int item, int subItem, const char* text);
    // Sets the fields that item->mask names (LVIF_TEXT, LVIF_PARAM).
    BOOL SetItem(const LVITEM* item);

    DWORD_PTR GetItemData(int item) const;
    int GetItemCount() const;
    UINT GetSelectedCount() const;
    int GetNextItem(int start, int flags) const;
    // Sets the LVIS_* states in mask as state has them; item -1: every row (LVIS_SELECTED on
    // all of them selects all).
    BOOL SetItemState(int item, UINT state, UINT mask);
    BOOL DeleteAllItems();
    // The row's mark: the small icon of a message box of type mark (MB_ICONERROR,
    // MB_ICONEXCLAMATION, MB_ICONINFORMATION); 0: none.
    void SetItemMark(int item, UINT mark);
    BOOL EnsureVisible(int item, BOOL partialOK);
};
