// The widgets standing in for a template's controls: push buttons, labels (text or icon), edit
// fields, drop-down lists and report lists, created at their template rectangles.
#pragma once

#include "toolkit/qt/dialog_units.h"
#include "toolkit/resource_table.h"

#include <functional>

class QPoint;
class QWidget;

struct ControlEvents {
    std::function<void(int id, int code)> command;                  // WM_COMMAND-style
    std::function<void(QWidget* control, int id, int code)> notify; // WM_NOTIFY-style
    // WM_CONTEXTMENU-style: the screen point, (-1, -1) from the keys; false when not handled.
    std::function<bool(QWidget* control, const QPoint& screenPoint)> contextMenu;
};

// The widget, or null for a control class this back end does not know.
QWidget* CreateDialogControl(const ControlTemplate& control, QWidget* dialog,
                             const DialogBaseUnits& units, const ControlEvents& events);

// The control id a widget was created with.
int DialogControlId(const QWidget* control);
