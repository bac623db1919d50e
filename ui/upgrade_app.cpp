#include "ui/upgrade_app.h"

#include "ui/upgrade_dialog.h"

BEGIN_MESSAGE_MAP(CUpgradeApp, CWinApp)
ON_COMMAND(ID_HELP, OnHelp)
END_MESSAGE_MAP()

// Hosting of ActiveX controls and three-dimensional controls need no set-up on the systems
// this program runs on.
BOOL CUpgradeApp::InitInstance() {
    CUpgradeDialog dlg;
    m_pMainWnd = &dlg;
    dlg.DoModal();
    m_pMainWnd = nullptr;
    // No message loop follows: returning ends the program.
    return FALSE;
}
