// The program's one application object; the back end's entry point runs it.
#include "ui/upgrade_app.h"

CUpgradeApp theApp;
