/*
 * Runs the application's InitInstance and, from a timer that fires in the main dialog's event
 * loop, hands the dialog to the test body. The body therefore runs while InitInstance is still
 * blocked, and the dialog has to be closed before RunProgram can return.
 */
#include "tests/ui/qt/program_session.h"

#include "tests/ui/qt/focused_widget.h"
#include "toolkit/backend.h"
#include "toolkit/qt/dialog_controls.h"
#include "toolkit/win_app.h"
#include "toolkit/win_types.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

QWidget* ProgramSession::Control(int id) const {
    return m_dialog ? static_cast<QWidget*>(backend::GetDialogItem(m_dialog.data(), id)) : nullptr;
}

QWidget* ProgramSession::Focused() const {
    QWidget* focus = FocusedWidget();
    // The focus in a window owned by the dialog does not count, since isAncestorOf stops at window
    // boundaries.
    return focus && m_dialog && m_dialog->isAncestorOf(focus) ? focus : nullptr;
}

int ProgramSession::FocusedId() const {
    QWidget* focus = Focused();
    return focus ? DialogControlId(focus) : 0;
}

bool RunProgram(CWinApp& app, const std::function<void(ProgramSession&)>& body) {
    ProgramSession session;
    bool shown = false;
    // Set up before InitInstance, because that call does not come back while the dialog is open.
    QTimer::singleShot(0, [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog)
            return;
        shown = true;
        session.m_dialog = dialog;
        session.m_answerer.SetMainWindow(dialog);
        // When the wait runs out, activation is requested once and the body runs regardless of the
        // result.
        if (!QTest::qWaitForWindowActive(dialog))
            dialog->activateWindow();
        body(session);
        if (session.DialogClosed())
            return;
        QTest::keyClick(dialog, Qt::Key_Escape);
        // A dialog that ignored Escape still has to end, or the test would hang.
        if (!session.DialogClosed())
            backend::EndDialog(dialog, IDCANCEL);
    });
    app.InitInstance();
    if (!shown)
        ADD_FAILURE() << "the program's dialog never showed";
    return shown;
}
