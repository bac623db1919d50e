#include "about_dialog.h"

#include "resource.h"

CAboutDialog::CAboutDialog() : CDialog(IDD_ABOUT) {}
