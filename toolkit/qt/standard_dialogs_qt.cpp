// Message boxes and the file chooser.
#include "toolkit/backend.h"
#include "toolkit/qt/file_filters.h"
#include "toolkit/qt/qt_handles.h"
#include "toolkit/win_types.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace {

constexpr qsizetype kMaxPathUnits = 259; // the chooser's 260-unit buffer, terminator included

// Only the exclamation type gets an icon; any other icon bits, or none, give a plain box.
QMessageBox::Icon IconOf(unsigned type) {
    return (type & MB_ICONMASK) == MB_ICONEXCLAMATION ? QMessageBox::Warning : QMessageBox::NoIcon;
}

// The chosen path, if one was chosen that fits the Windows chooser's buffer.
bool RunChooser(QFileDialog& chooser, std::string* path) {
    if (chooser.exec() != QDialog::Accepted)
        return false;
    const QStringList chosen = chooser.selectedFiles();
    // The size counts UTF-16 units, not bytes: a path of 259 units passes and one of 260 is
    // refused. A refusal looks like a cancel to the caller, with *path left as it was.
    if (chosen.isEmpty() || chosen.front().size() > kMaxPathUnits)
        return false;
    *path = chosen.front().toStdString();
    return true;
}

} // namespace

int backend::ShowMessageBox(Window owner, const std::string& text, const std::string& caption,
                            unsigned type) {
    const bool question = (type & MB_TYPEMASK) == MB_YESNO;
    QMessageBox box(IconOf(type), QString::fromUtf8(caption), QString::fromUtf8(text),
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok,
                    AsWidget(owner));
    // Without this Qt guesses the format, and a text that contains markup could be shown as rich
    // text.
    box.setTextFormat(Qt::PlainText);
    if (question)
        box.setDefaultButton((type & MB_DEFBUTTON2) != 0 ? QMessageBox::No : QMessageBox::Yes);
    box.exec();
    if (!question)
        return IDOK;
    // Whatever ends the box other than a click on Yes, such as Escape, counts as IDNO.
    return box.clickedButton() == box.button(QMessageBox::Yes) ? IDYES : IDNO;
}

bool backend::ChooseFileToOpen(Window owner, const std::string& filter, uint32_t,
                               std::string* path) {
    QFileDialog chooser(AsWidget(owner));
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    // The named file need not exist, as with the Windows chooser without its must-exist flag.
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setOption(QFileDialog::HideNameFilterDetails);
    chooser.setNameFilters(QtNameFilters(QString::fromUtf8(filter)));
    return RunChooser(chooser, path);
}

bool backend::ChooseFileToSave(Window owner, const std::string& filter, uint32_t flags,
                               const std::string& defaultExtension, std::string* path) {
    QFileDialog chooser(AsWidget(owner));
    chooser.setAcceptMode(QFileDialog::AcceptSave);
    chooser.setFileMode(QFileDialog::AnyFile);
    chooser.setOption(QFileDialog::HideNameFilterDetails);
    // Qt's option has the opposite sense to the flag: with OFN_OVERWRITEPROMPT set the comparison
    // is false, the option stays off and the chooser asks.
    chooser.setOption(QFileDialog::DontConfirmOverwrite, (flags & OFN_OVERWRITEPROMPT) == 0);
    chooser.setNameFilters(QtNameFilters(QString::fromUtf8(filter)));
    chooser.setDefaultSuffix(QString::fromStdString(defaultExtension));
    // *path is read as the proposed name here, and RunChooser replaces it only when a path is
    // accepted.
    chooser.selectFile(QString::fromStdString(*path));
    return RunChooser(chooser, path);
}
