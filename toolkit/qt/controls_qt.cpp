// Texts, focus and repainting of a dialog's controls.
#include "toolkit/backend.h"
#include "toolkit/qt/dialog_edit.h"
#include "toolkit/qt/qt_handles.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>

// The casts are tried in turn and the first that fits decides, with the window title as the last
// resort for a top-level widget. A null handle, or a widget of none of these kinds, gives an empty
// string, as does a combo box whose current index is -1.
std::string backend::GetText(Window window) {
    QWidget* widget = AsWidget(window);
    QString text;
    if (!widget)
        return {};
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        text = edit->text();
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        text = combo->currentIndex() >= 0 ? combo->currentText() : QString();
    else if (auto* label = qobject_cast<QLabel*>(widget))
        text = label->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        text = button->text();
    else if (widget->isWindow())
        text = widget->windowTitle();
    return text.toStdString();
}

void backend::SetText(Window window, const std::string& utf8) {
    QWidget* widget = AsWidget(window);
    const QString text = QString::fromStdString(utf8);
    if (!widget)
        return;
    // A DialogEdit takes the text through SetProgramText, so that its input limit does not cut it.
    // For a combo box the text picks an existing item, compared without regard to case; findText
    // returns -1 when none matches, and that clears the selection.
    if (auto* edit = dynamic_cast<DialogEdit*>(widget))
        edit->SetProgramText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        combo->setCurrentIndex(combo->findText(text, Qt::MatchFixedString));
    else if (auto* label = qobject_cast<QLabel*>(widget))
        label->setText(text);
    else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        button->setText(text);
    else if (widget->isWindow())
        widget->setWindowTitle(text);
}

void backend::SetFocus(Window window) {
    if (window)
        AsWidget(window)->setFocus(Qt::OtherFocusReason);
}

void backend::SelectAllText(Window edit) {
    if (auto* line = qobject_cast<QLineEdit*>(AsWidget(edit)))
        line->selectAll();
}

void backend::SetTextLimit(Window edit, int units) {
    if (auto* field = dynamic_cast<DialogEdit*>(AsWidget(edit)))
        field->SetLimit(units);
}

// repaint() paints before it returns, where update() would wait for the event loop, so a change
// shows even while the caller keeps the loop busy.
void backend::UpdateWindow(Window window) {
    if (window)
        AsWidget(window)->repaint();
}

bool backend::IsChecked(Window button) {
    auto* box = qobject_cast<QAbstractButton*>(AsWidget(button));
    return box && box->isChecked();
}

// setChecked() does not emit clicked(), the signal CreateButton connects, so a change made here
// sends no BN_CLICKED command.
void backend::SetChecked(Window button, bool checked) {
    if (auto* box = qobject_cast<QAbstractButton*>(AsWidget(button)))
        box->setChecked(checked);
}
