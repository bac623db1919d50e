// Runs an application object the way the program runs it (InitInstance, in which the main
// dialog is modal) and lets a test act from inside the dialog's event loop: the body is called
// once the dialog is shown; afterwards the dialog is closed with Escape unless the body
// closed it.
#pragma once

#include "tests/ui/qt/modal_answerer.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class CWinApp;

class ProgramSession {
public:
    QWidget* Dialog() const { return m_dialog; }
    // A control of the dialog by id (null when there is none).
    QWidget* Control(int id) const;
    template <class T> T* ControlAs(int id) const { return qobject_cast<T*>(Control(id)); }
    // The dialog's control that has the focus; null when the focus is elsewhere.
    QWidget* Focused() const;
    int FocusedId() const;
    ModalAnswerer& Answerer() { return m_answerer; }
    // True once the dialog has closed.
    bool DialogClosed() const { return !m_dialog || !m_dialog->isVisible(); }

private:
    friend bool RunProgram(CWinApp& app, const std::function<void(ProgramSession&)>& body);
    QPointer<QWidget> m_dialog;
    ModalAnswerer m_answerer;
};

// False (and a test failure) when the main dialog never showed.
bool RunProgram(CWinApp& app, const std::function<void(ProgramSession&)>& body);
