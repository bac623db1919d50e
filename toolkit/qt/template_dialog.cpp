/*
 * Builds a QDialog from a dialog template and turns Qt's key, close, context-menu and timer events
 * into backend events for the one DialogEvents object given at construction. The constructor sets
 * the font, measures dialog units from it and then creates the controls, whose callbacks lead back
 * through Command and Deliver. Escape and the close box become commands here, and it is End that
 * closes the dialog. Timers are kept by the dialog's own ids with Qt's id for each, a map shared
 * by the timer methods and End.
 */
#include "toolkit/qt/template_dialog.h"

#include "toolkit/qt/dialog_controls.h"
#include "toolkit/qt/dialog_font.h"
#include "toolkit/win_types.h"
#include "toolkit/window_styles.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimerEvent>

namespace {

Qt::WindowFlags FlagsOf(DWORD style, bool owned) {
    // CustomizeWindowHint turns off Qt's default title bar hints, so the window gets just those
    // that the style bits add below.
    Qt::WindowFlags flags = (owned ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    // WS_CAPTION is two bits, one of them WS_BORDER, so both must be set; a plain non-zero test
    // would give a merely bordered window a title bar.
    if ((style & WS_CAPTION) == WS_CAPTION)
        flags |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU)
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX)
        flags |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX)
        flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

// A screen position as a system command's or context menu's parameter carries it (x low, y
// high word).
intptr_t PackPoint(const QPoint& point) {
    // The mask keeps a negative coordinate from spilling into the other word. Point (100, 200)
    // gives 0x00C80064, and (-1, -1) gives 0xFFFFFFFF.
    return static_cast<intptr_t>((static_cast<uint32_t>(point.y()) & 0xFFFF) << 16 |
                                 (static_cast<uint32_t>(point.x()) & 0xFFFF));
}

} // namespace

TemplateDialog::TemplateDialog(const DialogTemplate& dialogTemplate, QWidget* owner,
                               backend::DialogEvents* events)
    : QDialog(owner, FlagsOf(dialogTemplate.style, owner != nullptr)), m_events(events),
      m_style(dialogTemplate.style) {
    setWindowTitle(QString::fromUtf8(dialogTemplate.caption));
    if (m_style & DS_SETFONT)
        setFont(DialogFont(QString::fromUtf8(dialogTemplate.fontName), dialogTemplate.pointSize));
    // This must follow setFont, since the units are measured from the current font and both the
    // client size and the controls' rectangles scale with them.
    m_units = BaseUnitsOf(font());
    const QSize client(DialogUnitsToPixelsX(m_units, dialogTemplate.cx),
                       DialogUnitsToPixelsY(m_units, dialogTemplate.cy));
    if (m_style & WS_THICKFRAME)
        resize(client);
    else
        setFixedSize(client);
    CreateControls(dialogTemplate);
}

void TemplateDialog::CreateControls(const DialogTemplate& dialogTemplate) {
    const ControlEvents events{
        [this](int id, int code) { Command(id, code); },
        [this](QWidget* control, int id, int code) {
            backend::Event event{backend::EventKind::Notify, control, id, code};
            Deliver(event);
        },
        [this](QWidget* control, const QPoint& screenPoint) {
            return DeliverContextMenu(control, screenPoint);
        }};
    QWidget* previousTabStop = nullptr;
    for (size_t i = 0; i < dialogTemplate.controlCount; ++i) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        QWidget* widget = CreateDialogControl(control, this, m_units, events);
        if (!widget)
            continue;
        // The list keeps the address of the template's control, so the template's array must
        // outlive the dialog.
        m_controls.emplace_back(&control, widget);
        // Each widget that takes Tab focus is linked to the previous such widget; for an edit, a
        // label and a button, the edit is linked straight to the button.
        if (widget->focusPolicy() & Qt::TabFocus) {
            if (previousTabStop)
                setTabOrder(previousTabStop, widget);
            previousTabStop = widget;
        }
    }
}

QWidget* TemplateDialog::Control(int id) const {
    // Labels share the id -1, so a search could only return whichever comes first.
    if (id == -1)
        return nullptr;
    for (const auto& [control, widget] : m_controls) {
        if (control->id == id)
            return widget;
    }
    return nullptr;
}

// The menu is created on the first request, so a dialog whose object never asks for it has none
// for contextMenuEvent to show.
QMenu* TemplateDialog::SystemMenu() {
    if ((m_style & WS_SYSMENU) == 0)
        return nullptr;
    if (!m_systemMenu)
        m_systemMenu = new QMenu(this);
    return m_systemMenu;
}

void TemplateDialog::FocusFirstTabStop() {
    for (const auto& [control, widget] : m_controls) {
        // isHidden tells whether the widget itself was hidden; isVisible would be false for every
        // control until the dialog is shown.
        if ((control->style & WS_TABSTOP) && widget->isEnabled() && !widget->isHidden()) {
            widget->setFocus(Qt::TabFocusReason);
            // The dialog manager selects an edit field's text when it gives it the focus.
            if (auto* edit = qobject_cast<QLineEdit*>(widget))
                edit->selectAll();
            return;
        }
    }
}

bool TemplateDialog::Deliver(backend::Event& event) {
    return m_events && m_events->HandleEvent(event);
}

bool TemplateDialog::DeliverContextMenu(QWidget* window, const QPoint& screenPoint) {
    backend::Event event{backend::EventKind::ContextMenu, window, 0, 0, PackPoint(screenPoint)};
    return Deliver(event);
}

void TemplateDialog::StartTimer(uintptr_t id, unsigned ms) {
    // Reusing an id replaces its timer; otherwise the old one would keep running with no entry
    // left to stop it by.
    StopTimer(id);
    m_timers[id] = startTimer(static_cast<int>(ms));
}

void TemplateDialog::StopTimer(uintptr_t id) {
    if (auto known = m_timers.find(id); known != m_timers.end()) {
        killTimer(known->second);
        m_timers.erase(known);
    }
}

void TemplateDialog::timerEvent(QTimerEvent* event) {
    for (const auto& [id, qtId] : m_timers) {
        if (qtId == event->timerId()) {
            backend::Event timer{backend::EventKind::Timer, this, static_cast<int>(id)};
            Deliver(timer);
            // The handler may have stopped timers or ended the dialog, which changes the map, so
            // the loop must not go on after delivery.
            return;
        }
    }
    QDialog::timerEvent(event);
}

void TemplateDialog::End(int result) {
    m_ended = true;
    // As a Windows dialog's timers end with it, none fires into an object that has gone.
    for (const auto& [id, qtId] : m_timers)
        killTimer(qtId);
    m_timers.clear();
    done(result);
}

void TemplateDialog::Command(int id, int code) {
    backend::Event event{backend::EventKind::Command, this, id, code};
    Deliver(event);
}

void TemplateDialog::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter carries KeypadModifier, which is ignored here so that it counts as plain.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (plain) {
            // The focused push button answers Enter; otherwise the dialog's OK command.
            auto* button = qobject_cast<QPushButton*>(focusWidget());
            const int id = button ? DialogControlId(button) : IDOK;
            Command(id, BN_CLICKED);
            return;
        }
        break;
    case Qt::Key_Escape:
        if (plain) {
            Command(IDCANCEL, BN_CLICKED);
            return;
        }
        break;
    case Qt::Key_F1:
        if (plain) {
            Command(ID_HELP, 0);
            return;
        }
        break;
    default:
        break;
    }
    // QDialog's own handler is bypassed because it can reject the dialog or click its default
    // button without asking the dialog's object.
    QWidget::keyPressEvent(event);
}

void TemplateDialog::closeEvent(QCloseEvent* event) {
    // The close box asks the dialog's object; only its EndDialog closes the window.
    event->ignore();
    Command(IDCANCEL, BN_CLICKED);
}

void TemplateDialog::contextMenuEvent(QContextMenuEvent* event) {
    if (DeliverContextMenu(this, event->reason() == QContextMenuEvent::Keyboard
                                     ? QPoint(-1, -1)
                                     : event->globalPos()))
        return;
    // The member is tested directly, as SystemMenu() would create an empty menu. Ignoring the
    // event lets it pass on to the parent.
    if (!m_systemMenu || m_systemMenu->isEmpty()) {
        event->ignore();
        return;
    }
    QAction* chosen = m_systemMenu->exec(event->globalPos());
    if (!chosen)
        return;
    // The action's data is the command id that AppendMenuItem stored in it.
    backend::Event command{backend::EventKind::SysCommand, this, chosen->data().toInt(), 0,
                           PackPoint(event->globalPos())};
    Deliver(command);
}
