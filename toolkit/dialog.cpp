/*
 * Runs a modal dialog by handing the object to the back end, which reports each event through
 * HandleEvent. Init stores the window handle and fills the controls, commands reach OnOK or
 * OnCancel through the message map, and OnOK closes the dialog only when UpdateData(TRUE)
 * succeeds. DoModal clears the handle again once the back end returns.
 */
#include "toolkit/dialog.h"

#include "toolkit/data_exchange.h"
#include "toolkit/prompts.h"
#include "toolkit/win_app.h"

#include <exception>
#include <new>

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

intptr_t CDialog::DoModal() {
    CWnd* owner = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    // The application's main window can be this very dialog, which cannot own itself.
    if (owner == this) {
        owner = nullptr;
    }
    intptr_t result = backend::RunModalDialog(static_cast<int>(m_nIDTemplate),
                                              owner ? owner->GetSafeHwnd() : nullptr, this);
    m_hWnd = nullptr;
    return result;
}

void CDialog::EndDialog(int result) {
    backend::EndDialog(m_hWnd, result);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    try {
        DoDataExchange(&dx);
        return TRUE;
    } catch (const CUserException&) {
        // CUserException does not derive from std::exception, so the handler in HandleEvent would
        // not stop it.
        return FALSE;
    } catch (const std::bad_alloc&) {
        AfxMessageBox(AFX_IDP_INTERNAL_FAILURE);
        return FALSE;
    }
}

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

void CDialog::OnOK() {
    if (UpdateData(TRUE)) {
        EndDialog(IDOK);
    }
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

// Not virtual: ON_WM_SYSCOMMAND() names the method through the class that owns the map, so a
// derived class's own version hides this one and can call it for cases it leaves alone.
void CDialog::OnSysCommand(UINT, LPARAM) {
    Default();
}

void CDialog::OnPaint() {
    Default();
}

void CDialog::OnDestroy() {
    Default();
}

bool CDialog::HandleEvent(backend::Event& event) {
    try {
        switch (event.kind) {
        case backend::EventKind::Init:
            // Must precede OnInitDialog, because the exchange looks up its controls through this
            // handle.
            m_hWnd = event.window;
            event.result = OnInitDialog();
            return true;
        case backend::EventKind::Command:
            // Commands the dialog does not handle go on to the application (F1 -> ID_HELP).
            return RouteEvent(event) || (AfxGetApp() && AfxGetApp()->RouteCommand(event));
        case backend::EventKind::Destroy: {
            // The class's handlers see the event before ReleaseChildren runs.
            bool handled = RouteEvent(event);
            ReleaseChildren();
            return handled;
        }
        default:
            return RouteEvent(event);
        }
    } catch (const std::exception&) {
        // Nothing may unwind into the platform's window procedure.
        AfxMessageBox(AFX_IDP_INTERNAL_FAILURE);
        return true;
    }
}
