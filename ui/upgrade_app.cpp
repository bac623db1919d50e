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

const char* CUpgradeApp::CommandLineHelp() const {
    return "Usage: quarix [OPTION]\n"
           "Opens the Quarix window: find the devices on a local network and load firmware into\n"
           "one of them, or into many at once. Without an option it needs a display.\n"
           "\n"
           "Options:\n"
           "  -h, --help     print this help and exit\n"
           "  --version      print the version and exit\n";
}

const char* CUpgradeApp::CommandLineVersion() const {
    return "quarix " QUARIX_VERSION "\n";
}
