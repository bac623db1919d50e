// The program's entry: Qt's application object, then the class library's start-up.
#include "toolkit/backend.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // The program ends when its main dialog's modal run returns, not when a window hides.
    QApplication::setQuitOnLastWindowClosed(false);
    return backend::RunApplication();
}
