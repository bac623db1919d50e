/*
 * Carries one exchange between a dialog's members and its controls. Each DDX_ call prepares its
 * control, and the CDataExchange object remembers it for the DDV_ call that follows and for Fail.
 * Fail leaves by exception, so fields before the bad one are already stored and those after it
 * keep their old values.
 */
#include "toolkit/data_exchange.h"

#include "toolkit/backend.h"
#include "toolkit/dialog.h"
#include "toolkit/dialog_integer.h"
#include "toolkit/prompts.h"
#include "toolkit/win_app.h"

#include <string>

CDataExchange::CDataExchange(CDialog* dialog, BOOL saveAndValidate)
    : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}

HWND CDataExchange::PrepareCtrl(int id) {
    m_lastControl = backend::GetDialogItem(m_pDlgWnd->GetSafeHwnd(), id);
    m_lastIsEdit = false;
    return m_lastControl;
}

HWND CDataExchange::PrepareEditCtrl(int id) {
    HWND control = PrepareCtrl(id);
    m_lastIsEdit = true;
    return control;
}

void CDataExchange::Fail() {
    // Writing moves no focus. The handle is null when the dialog has no such control; then only
    // the exception is left.
    if (m_bSaveAndValidate && m_lastControl) {
        backend::SetFocus(m_lastControl);
        if (m_lastIsEdit) {
            backend::SelectAllText(m_lastControl);
        }
    }
    throw CUserException();
}

// Attaches in both directions, so the UpdateData(FALSE) of OnInitDialog already gives the control
// object its handle.
void DDX_Control(CDataExchange* pDX, int id, CWnd& control) {
    control.m_hWnd = pDX->PrepareCtrl(id);
}

void DDX_Text(CDataExchange* pDX, int id, CString& value) {
    HWND edit = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        value = CString(backend::GetText(edit));
    } else {
        backend::SetText(edit, value.Utf8());
    }
}

void DDX_Text(CDataExchange* pDX, int id, int& value) {
    HWND edit = pDX->PrepareEditCtrl(id);
    if (pDX->m_bSaveAndValidate) {
        std::optional<int> parsed = ParseDialogInteger(backend::GetText(edit));
        if (!parsed) {
            AfxMessageBox(AFX_IDP_PARSE_INT);
            pDX->Fail();
        }
        // Fail does not return, so unreadable text leaves the old value in place.
        value = *parsed;
    } else {
        backend::SetText(edit, std::to_string(value));
    }
}

void DDV_MaxChars(CDataExchange* pDX, const CString& value, int maxChars) {
    if (!pDX->m_bSaveAndValidate) {
        // Uses the control prepared last, so this call must come straight after the DDX_Text of
        // the same value.
        backend::SetTextLimit(pDX->LastControl(), maxChars);
        return;
    }
    if (value.GetLength() > maxChars) {
        CString prompt;
        AfxFormatString1(prompt, AFX_IDP_PARSE_STRING_SIZE, std::to_string(maxChars).c_str());
        AfxMessageBox(prompt);
        pDX->Fail();
    }
}

void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue) {
    // Both limits are themselves valid: with 1 and 100, the values 0 and 101 fail.
    if (pDX->m_bSaveAndValidate && (value < minValue || value > maxValue)) {
        CString prompt;
        AfxFormatString2(prompt, AFX_IDP_PARSE_INT_RANGE, std::to_string(minValue).c_str(),
                         std::to_string(maxValue).c_str());
        AfxMessageBox(prompt);
        pDX->Fail();
    }
}
