// The report-view list, a ReportList.
#include "toolkit/backend.h"
#include "toolkit/qt/qt_handles.h"
#include "toolkit/qt/report_list.h"

namespace {

// Gives null for a null handle or another kind of widget. The functions below then do nothing, or
// return -1 where a row index is expected and 0 for a count or item data.
ReportList* AsList(backend::Window window) {
    return dynamic_cast<ReportList*>(AsWidget(window));
}

} // namespace

void backend::ListSetItemMark(Window list, int item, unsigned mark) {
    if (ReportList* report = AsList(list))
        report->SetItemMark(item, mark);
}

void backend::ListEnsureVisible(Window list, int item) {
    if (ReportList* report = AsList(list))
        report->EnsureVisible(item);
}

// ReportList reads just the grid-line bit, and the value replaces the earlier setting: a style
// without that bit turns the grid off.
void backend::ListSetExtendedStyle(Window list, uint32_t style) {
    if (ReportList* report = AsList(list))
        report->SetExtendedStyle(style);
}

void backend::ListInsertColumn(Window list, int column, const std::string& heading, int format,
                               int width) {
    if (ReportList* report = AsList(list))
        report->InsertColumn(column, QString::fromStdString(heading), format, width);
}

// The row returned may differ from the index asked for, since ReportList clamps it. It is -1 also
// for a list that has no columns yet, so columns have to be inserted first.
int backend::ListInsertItem(Window list, int index, const std::string& text) {
    ReportList* report = AsList(list);
    return report ? report->InsertItem(index, QString::fromStdString(text)) : -1;
}

void backend::ListSetItemText(Window list, int item, int subItem, const std::string& text) {
    if (ReportList* report = AsList(list))
        report->SetItemText(item, subItem, QString::fromStdString(text));
}

void backend::ListSetItemData(Window list, int item, intptr_t data) {
    if (ReportList* report = AsList(list))
        report->SetItemData(item, data);
}

// A result of 0 can mean a stored 0, a row out of range or a row that was never given data.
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

// The search begins after start, so -1 starts at the first row, and passing back the last result
// walks through the matches.
int backend::ListGetNextItem(Window list, int start, unsigned flags) {
    ReportList* report = AsList(list);
    return report ? report->NextItem(start, flags) : -1;
}

void backend::ListSetItemState(Window list, int item, unsigned state, unsigned mask) {
    if (ReportList* report = AsList(list))
        report->SetItemState(item, state, mask);
}

// Dropping the rows takes their texts, data and marks along, since these live in the cells.
// Columns and headings stay, so the list can be refilled at once.
void backend::ListDeleteAllItems(Window list) {
    if (ReportList* report = AsList(list))
        report->setRowCount(0);
}
