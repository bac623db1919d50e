#include "tests/ui/qt/focused_widget.h"

#include <QApplication>
#include <QWidget>

QWidget* FocusedWidget() {
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    // While no window of the program is active, the focus is the one its active dialog keeps.
    QWidget* modal = QApplication::activeModalWidget();
    return modal ? modal->focusWidget() : nullptr;
}
