// The program's name, from the executable's file name.
#include "toolkit/backend.h"

#include <QCoreApplication>
#include <QFileInfo>

std::string backend::ExecutableBaseName() {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
}
