// Texts, focus and the contents of the dialogs' controls.
#include "backend.h"
#include "dialog_edit.h"
#include "qt_handles.h"
#include "report_list.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLabel>

namespace {

// Gives null for a widget of another kind, and the list functions below then do nothing or return
// a neutral value.
ReportList* AsList(backend::Window window) {
    return dynamic_cast<ReportList*>(AsWidget(window));
}

QComboBox* AsCombo(backend::Window window) {
    return qobject_cast<QComboBox*>(AsWidget(window));
}

// The explicit size keeps text after an embedded NUL, which a plain C string would lose.
QString Text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace

// Tests the widget's kind from the most specific down; the window title is tried last, and only
// for a top-level widget. A missing or unknown widget gives an empty string, and so does a combo
// box with no current item.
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

// An edit takes program text through DialogEdit, so another kind of QLineEdit is not written here
// although GetText reads it. In a combo box the text selects an existing item, ignoring case; when
// none matches, findText returns -1 and the selection is cleared.
void backend::SetText(Window window, const std::string& utf8) {
    QWidget* widget = AsWidget(window);
    const QString text = Text(utf8);
    if (!widget)
        return;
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

// Fail can name a control that is not an edit, so this works on any widget.
void backend::SetFocus(Window window) {
    if (window)
        AsWidget(window)->setFocus(Qt::OtherFocusReason);
}

backend::Window backend::GetFocus() {
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    // While no window of the program is active, the focus is the one its active dialog keeps.
    QWidget* modal = QApplication::activeModalWidget();
    // Qt remembers a focus widget for each window even while that window is inactive. Null means
    // that there is no modal dialog or that it has no such widget.
    return modal ? modal->focusWidget() : nullptr;
}

void backend::SelectAllText(Window edit) {
    if (auto* line = qobject_cast<QLineEdit*>(AsWidget(edit)))
        line->selectAll();
}

// The limit counts UTF-16 units, as CString::GetLength does, so DDV_MaxChars can use one number
// for typing and for checking.
void backend::SetTextLimit(Window edit, int units) {
    if (auto* field = dynamic_cast<DialogEdit*>(AsWidget(edit)))
        field->SetLimit(units);
}

// Unlike update(), repaint() draws at once instead of waiting for the event loop, so a change
// shows even while the caller is still busy.
void backend::UpdateWindow(Window window) {
    if (window)
        AsWidget(window)->repaint();
}

void backend::ListSetExtendedStyle(Window list, uint32_t style) {
    if (ReportList* report = AsList(list))
        report->SetExtendedStyle(style);
}

void backend::ListInsertColumn(Window list, int column, const std::string& heading, int format,
                               int width) {
    if (ReportList* report = AsList(list))
        report->InsertColumn(column, Text(heading), format, width);
}

// The -1 for a missing list makes CListCtrl::InsertItem skip setting the row's data.
int backend::ListInsertItem(Window list, int index, const std::string& text) {
    ReportList* report = AsList(list);
    return report ? report->InsertItem(index, Text(text)) : -1;
}

void backend::ListSetItemText(Window list, int item, int subItem, const std::string& text) {
    if (ReportList* report = AsList(list))
        report->SetItemText(item, subItem, Text(text));
}

void backend::ListSetItemData(Window list, int item, intptr_t data) {
    if (ReportList* report = AsList(list))
        report->SetItemData(item, data);
}

// A result of 0 can also be data stored as 0, so it does not prove that the list is missing.
intptr_t backend::ListGetItemData(Window list, int item) {
    ReportList* report = AsList(list);
    return report ? report->ItemData(item) : 0;
}

int backend::ListGetItemCount(Window list) {
    ReportList* report = AsList(list);
    return report ? report->rowCount() : 0;
}

int backend::ListGetSelectedCount(Window list) {
    ReportList* report = AsList(list);
    return report ? report->SelectedCount() : 0;
}

// Returns -1 when there is no list, which cannot be mistaken for a row index.
int backend::ListGetNextItem(Window list, int start, unsigned flags) {
    ReportList* report = AsList(list);
    return report ? report->NextItem(start, flags) : -1;
}

void backend::ListDeleteAllItems(Window list) {
    // Only the row count is reset; the columns are not touched here.
    if (ReportList* report = AsList(list))
        report->setRowCount(0);
}

int backend::ComboAddString(Window combo, const std::string& text) {
    QComboBox* box = AsCombo(combo);
    if (!box)
        return -1;
    box->addItem(Text(text));
    // addItem appends, so the new item is the last one: the third string added gets index 2.
    return box->count() - 1;
}

void backend::ComboSetCurSel(Window combo, int index) {
    // An index outside the items clears the selection: with three items, 3 becomes -1, and GetText
    // then returns an empty string.
    if (QComboBox* box = AsCombo(combo))
        box->setCurrentIndex(index >= 0 && index < box->count() ? index : -1);
}
