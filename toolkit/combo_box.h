// A drop-down list. The wrapper does not own the control: construct it over the handle of a
// dialog's combo box (GetDlgItem(id)->GetSafeHwnd()); GetWindowText reads the selected item.
#pragma once

#include "toolkit/wnd.h"

class CComboBox : public CWnd {
public:
    explicit CComboBox(HWND combo) : CWnd(combo) {}

    int AddString(const char* text); // index of the new item
    int SetCurSel(int index);
};
