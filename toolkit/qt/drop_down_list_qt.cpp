// The drop-down list, a QComboBox.
#include "toolkit/backend.h"
#include "toolkit/qt/qt_handles.h"

#include <QComboBox>

namespace {

QComboBox* AsCombo(backend::Window window) {
    return qobject_cast<QComboBox*>(AsWidget(window));
}

} // namespace

// Items are appended, so the new item's index is the count less one. A handle that is not a combo
// box gives -1.
int backend::ComboAddString(Window combo, const std::string& text) {
    QComboBox* box = AsCombo(combo);
    if (!box)
        return -1;
    box->addItem(QString::fromStdString(text));
    return box->count() - 1;
}

// An index outside the list becomes -1, which clears the selection.
void backend::ComboSetCurSel(Window combo, int index) {
    if (QComboBox* box = AsCombo(combo))
        box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}
