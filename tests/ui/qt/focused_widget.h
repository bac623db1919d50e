// The widget that has the keyboard focus, as an operator would see it.
#pragma once

class QWidget;

// Null when the program has no focus at all.
QWidget* FocusedWidget();
