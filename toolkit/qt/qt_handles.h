// The back end's handles are plain Qt objects: a Window is a QWidget, an Icon a QIcon,
// a Menu a QMenu.
#pragma once

#include "toolkit/backend.h"

class QIcon;
class QMenu;
class QWidget;

inline QWidget* AsWidget(backend::Window window) {
    return static_cast<QWidget*>(window);
}
inline backend::Window AsWindow(QWidget* widget) {
    return widget;
}
inline QIcon* AsIcon(backend::Icon icon) {
    return static_cast<QIcon*>(icon);
}
inline QMenu* AsMenu(backend::Menu menu) {
    return static_cast<QMenu*>(menu);
}
