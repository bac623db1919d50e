// Dialog data exchange: moves values between a dialog's members and its controls, in the order
// of the DDX_ calls, and validates them on the way in with the DDV_ calls that follow each.
//
// Reading (m_bSaveAndValidate TRUE) stores each value in its member before it is checked and
// stops at the first failure: its prompt is shown, the control gets the focus with its whole
// text selected, and UpdateData returns FALSE. Writing never validates; DDV_MaxChars then sets
// the control's input limit.
#pragma once

#include "toolkit/cstring.h"
#include "toolkit/win_types.h"

class CDialog;
class CWnd;

class CDataExchange {
public:
    CDataExchange(CDialog* dialog, BOOL saveAndValidate);

    // The control the next validation refers to; the failure is reported against it.
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id);
    // Focuses the prepared control (selecting an edit's text) and abandons the exchange.
    [[noreturn]] void Fail();
    HWND LastControl() const { return m_lastControl; }

    BOOL m_bSaveAndValidate;
    CDialog* m_pDlgWnd;

private:
    HWND m_lastControl = nullptr;
    bool m_lastIsEdit = false;
};

void DDX_Control(CDataExchange* pDX, int id, CWnd& control);
void DDX_Text(CDataExchange* pDX, int id, CString& value);
void DDX_Text(CDataExchange* pDX, int id, int& value);
void DDV_MaxChars(CDataExchange* pDX, const CString& value, int maxChars);
void DDV_MinMaxInt(CDataExchange* pDX, int value, int minValue, int maxValue);

// Thrown by CDataExchange::Fail once the prompt has been shown; UpdateData catches it.
class CUserException {};
