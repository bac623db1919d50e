// The About box: the template alone, closed by its OK button.
#pragma once

#include "toolkit/toolkit.h"

class CAboutDialog : public CDialog {
public:
    CAboutDialog();
};
