/*
 * Only picks the dialog template; the base class does the rest.
 */
#include "ui/about_dialog.h"

#include "res/resource.h"

CAboutDialog::CAboutDialog() : CDialog(IDD_ABOUT) {}
