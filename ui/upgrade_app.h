// The application object: runs the upgrade dialog and ends the program when it closes.
#pragma once

#include "toolkit/toolkit.h"

class CUpgradeApp : public CWinApp {
public:
    CUpgradeApp() = default;

    BOOL InitInstance() override;
    const char* CommandLineHelp() const override;
    const char* CommandLineVersion() const override;

    DECLARE_MESSAGE_MAP()
};
