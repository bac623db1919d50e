// A dialog built from a template: the controls at their rectangles in template order (which is
// the tab order), the template's font and frame, and the keyboard and mouse turned into the
// events a Windows dialog delivers to its object.
#pragma once

#include "toolkit/backend.h"
#include "toolkit/qt/dialog_units.h"
#include "toolkit/resource_table.h"

#include <QDialog>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

class QMenu;

class TemplateDialog : public QDialog {
public:
    TemplateDialog(const DialogTemplate& dialogTemplate, QWidget* owner,
                   backend::DialogEvents* events);

    QWidget* Control(int id) const;
    // The menu offered on a right click on the dialog; null when the template has no
    // system menu.
    QMenu* SystemMenu();
    void FocusFirstTabStop();

    // Passes an event to the dialog's object; false when the platform default applies.
    bool Deliver(backend::Event& event);
    // The control (or this dialog) asks for its menu at a screen point; (-1, -1) from the keys.
    // False when the dialog's object leaves it to the platform.
    bool DeliverContextMenu(QWidget* window, const QPoint& screenPoint);

    void StartTimer(uintptr_t id, unsigned ms);
    void StopTimer(uintptr_t id);

    void End(int result);
    bool Ended() const { return m_ended; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void CreateControls(const DialogTemplate& dialogTemplate);
    void Command(int id, int code);

    backend::DialogEvents* m_events;
    uint32_t m_style;
    DialogBaseUnits m_units{};
    std::vector<std::pair<const ControlTemplate*, QWidget*>> m_controls; // template order
    QMenu* m_systemMenu = nullptr;
    std::map<uintptr_t, int> m_timers; // the dialog's timer ids, and Qt's for each
    bool m_ended = false;
};
