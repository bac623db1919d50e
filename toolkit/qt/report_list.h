// A list-view control in report view: rows of texts under column headings, each row with one
// item-data value. A double-click anywhere in it is reported, on a row or not, as the list
// view does; so is a request for its menu (right click, Shift+F10, the menu key).
#pragma once

#include <QTableWidget>

#include <cstdint>
#include <functional>
#include <vector>

class ReportList : public QTableWidget {
public:
    ReportList(QWidget* parent, uint32_t style);

    void SetDoubleClickHandler(std::function<void()> handler) {
        m_onDoubleClick = std::move(handler);
    }
    // The screen point, (-1, -1) from the keys; false when nobody showed a menu.
    void SetContextMenuHandler(std::function<bool(const QPoint&)> handler) {
        m_onContextMenu = std::move(handler);
    }

    void SetExtendedStyle(uint32_t exStyle);
    void InsertColumn(int column, const QString& heading, int format, int width);
    int InsertItem(int index, const QString& text);
    void SetItemText(int row, int column, const QString& text);
    void SetItemData(int row, intptr_t data);
    // LVIS_SELECTED of mask set as state has it, on one row or (-1) every row.
    void SetItemState(int row, unsigned state, unsigned mask);
    intptr_t ItemData(int row) const;
    // The icon of a message box of type mark (MB_ICONERROR, ...) before the row; 0: none.
    void SetItemMark(int row, unsigned mark);
    unsigned ItemMark(int row) const;
    void EnsureVisible(int row);
    int SelectedCount() const;
    // The first row after start (-1: from the top) with the state flags asks for; -1 when none.
    int NextItem(int start, unsigned flags) const;

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTableWidgetItem* Cell(int row, int column);
    Qt::Alignment ColumnAlignment(int column) const;

    std::function<void()> m_onDoubleClick;
    std::function<bool(const QPoint&)> m_onContextMenu;
    std::vector<Qt::Alignment> m_alignments;
};
