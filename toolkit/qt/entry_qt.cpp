// The program's entry: Qt's application object, then the class library's start-up.
#include "toolkit/backend.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
    // Before Qt, which cannot start without a display.
    if (const char* answer = backend::CommandLineAnswer(argc, argv)) {
        return std::fputs(answer, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
    }
    QApplication application(argc, argv);
    // The program ends when its main dialog's modal run returns, not when a window hides.
    QApplication::setQuitOnLastWindowClosed(false);
    return backend::RunApplication();
}
