/*
 * Forwards list operations to the back end through m_hWnd, which DDX_Control must have set first.
 * Null texts become empty strings on the way. Methods that return TRUE do so unconditionally, so
 * the result tells nothing about whether the row exists.
 */
#include "toolkit/list_ctrl.h"

DWORD CListCtrl::SetExtendedStyle(DWORD exStyle) {
    // The return value is the style passed in; the control is not asked for its previous one.
    backend::ListSetExtendedStyle(m_hWnd, exStyle);
    return exStyle;
}

void CListCtrl::SetItemMark(int item, UINT mark) {
    backend::ListSetItemMark(m_hWnd, item, mark);
}

BOOL CListCtrl::EnsureVisible(int item, BOOL) {
    backend::ListEnsureVisible(m_hWnd, item);
    return TRUE;
}

int CListCtrl::InsertColumn(int column, const char* heading, int format, int width) {
    backend::ListInsertColumn(m_hWnd, column, heading ? heading : "", format, width);
    return column;
}

int CListCtrl::InsertItem(const LVITEM* item) {
    const char* text = (item->mask & LVIF_TEXT) && item->pszText ? item->pszText : "";
    int index = backend::ListInsertItem(m_hWnd, item->iItem, text);
    // The data goes to the index the back end returned, not to item->iItem, and is skipped when
    // the insertion failed with -1. Without LVIF_TEXT the row starts with an empty text.
    if (index >= 0 && (item->mask & LVIF_PARAM)) {
        backend::ListSetItemData(m_hWnd, index, item->lParam);
    }
    return index;
}

BOOL CListCtrl::SetItemText(int item, int subItem, const char* text) {
    backend::ListSetItemText(m_hWnd, item, subItem, text ? text : "");
    return TRUE;
}

BOOL CListCtrl::SetItem(const LVITEM* item) {
    if (item->mask & LVIF_TEXT) {
        SetItemText(item->iItem, item->iSubItem, item->pszText);
    }
    // The data belongs to the whole row, so iSubItem matters only for the text above.
    if (item->mask & LVIF_PARAM) {
        backend::ListSetItemData(m_hWnd, item->iItem, item->lParam);
    }
    return TRUE;
}

DWORD_PTR CListCtrl::GetItemData(int item) const {
    return static_cast<DWORD_PTR>(backend::ListGetItemData(m_hWnd, item));
}

int CListCtrl::GetItemCount() const {
    return backend::ListGetItemCount(m_hWnd);
}

UINT CListCtrl::GetSelectedCount() const {
    return static_cast<UINT>(backend::ListGetSelectedCount(m_hWnd));
}

int CListCtrl::GetNextItem(int start, int flags) const {
    return backend::ListGetNextItem(m_hWnd, start, static_cast<unsigned>(flags));
}

BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    backend::ListSetItemState(m_hWnd, item, state, mask);
    return TRUE;
}

BOOL CListCtrl::DeleteAllItems() {
    backend::ListDeleteAllItems(m_hWnd);
    return TRUE;
}
