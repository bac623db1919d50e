// Everything the dialog code of an application uses from the class library.
#pragma once

#include "combo_box.h"
#include "cstring.h"
#include "data_exchange.h"
#include "dialog.h"
#include "file_dialog.h"
#include "list_ctrl.h"
#include "prompts.h"
#include "win_app.h"
#include "win_types.h"
#include "wnd.h"
