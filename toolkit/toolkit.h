// Everything the dialog code of an application uses from the class library.
#pragma once

#include "toolkit/combo_box.h"
#include "toolkit/cstring.h"
#include "toolkit/data_exchange.h"
#include "toolkit/dialog.h"
#include "toolkit/file_dialog.h"
#include "toolkit/list_ctrl.h"
#include "toolkit/prompts.h"
#include "toolkit/win_app.h"
#include "toolkit/win_types.h"
#include "toolkit/wnd.h"
