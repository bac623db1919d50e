/*
 * A table widget that behaves like a report-view list: whole rows are selected, cells are not
 * edited, and rows are addressed by index. Cells are created on demand by Cell(), which gives them
 * their column's alignment. An item's data and mark live in the cell of column 0, so the methods
 * that write them need at least one column. Double clicks and menu requests leave through handlers
 * set from outside.
 */
#include "toolkit/qt/report_list.h"

#include "toolkit/win_types.h"
#include "toolkit/window_styles.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelection>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QStyle>

#include <algorithm>

namespace {

// Not among the styles the shared headers name: only one row may be selected.
constexpr uint32_t kSingleSelection = 0x0004;
// These roles are separate slots on the column 0 cell, so data and mark do not disturb each other
// or the text.
constexpr int kItemDataRole = Qt::UserRole;
constexpr int kItemMarkRole = Qt::UserRole + 1;

// The low two bits of the format hold the alignment as a number, 1 for right and 2 for centre.
// Other format bits are masked off, and the remaining values mean left.
Qt::Alignment AlignmentOf(int format) {
    switch (format & 3) {
    case LVCFMT_RIGHT:
        return Qt::AlignRight | Qt::AlignVCenter;
    case LVCFMT_CENTER:
        return Qt::AlignHCenter | Qt::AlignVCenter;
    default:
        return Qt::AlignLeft | Qt::AlignVCenter;
    }
}

} // namespace

ReportList::ReportList(QWidget* parent, uint32_t style) : QTableWidget(parent) {
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height derived from the font: a font 16 pixels high gives rows of 20.
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    horizontalHeader()->setStretchLastSection(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable((style & LVS_NOSORTHEADER) == 0);
    horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode((style & kSingleSelection) ? QAbstractItemView::SingleSelection
                                                : QAbstractItemView::ExtendedSelection);
    setWordWrap(false);
    setShowGrid(false);
    if (style & LVS_SHOWSELALWAYS) {
        // Selected rows keep their colour while another control has the focus.
        QPalette colours = palette();
        // Copying the active colours into the inactive group makes the selection look the same
        // with and without focus.
        for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText})
            colours.setColor(QPalette::Inactive, role, colours.color(QPalette::Active, role));
        setPalette(colours);
    }
}

void ReportList::SetExtendedStyle(uint32_t exStyle) {
    setShowGrid((exStyle & LVS_EX_GRIDLINES) != 0);
}

void ReportList::InsertColumn(int column, const QString& heading, int format, int width) {
    column = std::clamp(column, 0, columnCount());
    insertColumn(column);
    // m_alignments runs parallel to the columns, so the entry goes in at the same clamped
    // position. Otherwise cells created later would take a neighbouring column's alignment.
    m_alignments.insert(m_alignments.begin() + column, AlignmentOf(format));
    auto* header = new QTableWidgetItem(heading);
    header->setTextAlignment(AlignmentOf(format));
    setHorizontalHeaderItem(column, header);
    setColumnWidth(column, width);
}

// The index is clamped to the list: with three rows, 99 appends as row 3 and -1 inserts at row 0.
// Callers should use the returned row for further calls. Without a column there is no cell to hold
// the text, so nothing is inserted.
int ReportList::InsertItem(int index, const QString& text) {
    if (columnCount() == 0)
        return -1;
    const int row = std::clamp(index, 0, rowCount());
    insertRow(row);
    Cell(row, 0)->setText(text);
    return row;
}

void ReportList::SetItemText(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return;
    Cell(row, column)->setText(text);
}

void ReportList::SetItemData(int row, intptr_t data) {
    if (row < 0 || row >= rowCount() || columnCount() == 0)
        return;
    Cell(row, 0)->setData(kItemDataRole, QVariant::fromValue<qlonglong>(data));
}

// Reads with item() instead of Cell(), so a lookup creates no cell; a missing cell or a row out of
// range gives 0.
intptr_t ReportList::ItemData(int row) const {
    const QTableWidgetItem* cell = row >= 0 && row < rowCount() ? item(row, 0) : nullptr;
    return cell ? static_cast<intptr_t>(cell->data(kItemDataRole).toLongLong()) : 0;
}

// The mark is stored as given and also picks the icon. A value other than the three message-box
// kinds removes the icon, yet ItemMark still returns it.
void ReportList::SetItemMark(int row, unsigned mark) {
    if (row < 0 || row >= rowCount() || columnCount() == 0)
        return;
    QTableWidgetItem* cell = Cell(row, 0);
    cell->setData(kItemMarkRole, mark);
    switch (mark) {
    case MB_ICONERROR:
        cell->setIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical));
        break;
    case MB_ICONEXCLAMATION:
        cell->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
        break;
    case MB_ICONINFORMATION:
        cell->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
        break;
    default:
        cell->setIcon(QIcon());
    }
}

unsigned ReportList::ItemMark(int row) const {
    const QTableWidgetItem* cell = row >= 0 && row < rowCount() ? item(row, 0) : nullptr;
    return cell ? cell->data(kItemMarkRole).toUInt() : 0;
}

void ReportList::EnsureVisible(int row) {
    if (row >= 0 && row < rowCount() && columnCount() > 0)
        scrollToItem(Cell(row, 0));
}

// A negative row addresses every row. Only the selected bit is handled: without it in the mask
// nothing changes, and with it the state decides between selecting and deselecting.
void ReportList::SetItemState(int row, unsigned state, unsigned mask) {
    if ((mask & LVIS_SELECTED) == 0 || rowCount() == 0 || columnCount() == 0)
        return;
    const int first = row < 0 ? 0 : row;
    const int last = row < 0 ? rowCount() - 1 : row;
    if (last >= rowCount())
        return;
    // The range covers all columns because selectedRows() and isRowSelected(), used below, count a
    // row only when it is selected across its full width.
    const QItemSelection rows(model()->index(first, 0), model()->index(last, columnCount() - 1));
    selectionModel()->select(rows, (state & LVIS_SELECTED) ? QItemSelectionModel::Select
                                                           : QItemSelectionModel::Deselect);
}

int ReportList::SelectedCount() const {
    return static_cast<int>(selectionModel()->selectedRows().size());
}

// start itself is not examined. With rows 1 and 3 selected, calls starting from -1, 1 and 3 return
// 1, 3 and -1. Without LVNI_SELECTED the next row is returned whatever its state.
int ReportList::NextItem(int start, unsigned flags) const {
    for (int row = std::max(start + 1, 0); row < rowCount(); ++row) {
        if ((flags & LVNI_SELECTED) == 0 || selectionModel()->isRowSelected(row, QModelIndex()))
            return row;
    }
    return -1;
}

void ReportList::mouseDoubleClickEvent(QMouseEvent* event) {
    // The base class goes first, so its own handling of the click is finished before the handler
    // runs, which may take long or change the list.
    QTableWidget::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && m_onDoubleClick)
        m_onDoubleClick();
}

// A request from the keyboard has no pointer position, so (-1, -1) is passed and the handler must
// choose a place. The event arrives accepted and is ignored only when there is no handler or it
// returns false.
void ReportList::contextMenuEvent(QContextMenuEvent* event) {
    const QPoint at =
        event->reason() == QContextMenuEvent::Keyboard ? QPoint(-1, -1) : event->globalPos();
    if (m_onContextMenu && m_onContextMenu(at))
        return;
    event->ignore(); // on to the dialog
}

void ReportList::keyPressEvent(QKeyEvent* event) {
    // Shift+F10 asks for the menu as the menu key does, as on Windows.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier) {
        // The request is made by hand and passed straight to contextMenuEvent. If it comes back
        // ignored, the key press carries on to the base class as an ordinary key.
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(), mapToGlobal(QPoint()));
        contextMenuEvent(&request);
        if (request.isAccepted())
            return;
    }
    QTableWidget::keyPressEvent(event);
}

// Requires a row and column inside the table, which the callers check first. setItem() hands a new
// cell to the table, which then owns and deletes it.
QTableWidgetItem* ReportList::Cell(int row, int column) {
    QTableWidgetItem* cell = item(row, column);
    if (!cell) {
        cell = new QTableWidgetItem;
        cell->setTextAlignment(ColumnAlignment(column));
        setItem(row, column, cell);
    }
    return cell;
}

// A column without a recorded alignment falls back to left.
Qt::Alignment ReportList::ColumnAlignment(int column) const {
    return column < static_cast<int>(m_alignments.size()) ? m_alignments[column]
                                                          : Qt::AlignLeft | Qt::AlignVCenter;
}
