// The test program's one application object, as the real program has it.
#include "ui/upgrade_app.h"

CUpgradeApp theApp;
