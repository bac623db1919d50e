/*
 * Forwards to the back end; null text is added as an empty item.
 */
#include "toolkit/combo_box.h"

int CComboBox::AddString(const char* text) {
    return backend::ComboAddString(m_hWnd, text ? text : "");
}

int CComboBox::SetCurSel(int index) {
    backend::ComboSetCurSel(m_hWnd, index);
    return index;
}
