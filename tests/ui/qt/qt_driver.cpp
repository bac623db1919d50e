// The scenarios' driver over the Qt back end: the program runs on the user-interface thread,
// every call of the scenario's thread is carried over to it (gui_thread.h), and input goes in
// through QTest as keys and mouse clicks on the real widgets.
#include "tests/ui/driver.h"
#include "tests/ui/qt/gui_thread.h"

#include "tests/ui/qt/focused_widget.h"
#include "toolkit/backend.h"
#include "toolkit/qt/dialog_controls.h"
#include "toolkit/qt/report_list.h"
#include "toolkit/win_app.h"
#include "toolkit/win_types.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

constexpr int kCallMs = 10000;     // one call that the program is not busy with
constexpr int kDialogUpMs = 10000; // the main dialog appearing
// Run closes one window a round and then waits up to 100 ms for the program to end, so 20 rounds
// spend about 2 seconds at most in those waits, besides the calls themselves.
constexpr int kCleanupRounds = 20; // modal windows closed after a scenario
// FleetWindow() has no pointer to go by: it knows the window by its having a control with this id.
constexpr int kFleetListId = 1010; // the fleet window's device list

// Shift+F10 gives plain F10 here; the Shift modifier is added by SendKey, so the two must be kept
// in step.
Qt::Key QtKey(ui_test::Key key) {
    switch (key) {
    case ui_test::Key::Enter:
        return Qt::Key_Return;
    case ui_test::Key::Escape:
        return Qt::Key_Escape;
    case ui_test::Key::F1:
        return Qt::Key_F1;
    case ui_test::Key::ShiftF10:
        return Qt::Key_F10;
    case ui_test::Key::MenuKey:
        return Qt::Key_Menu;
    }
    return Qt::Key_unknown;
}

// A key as the keyboard delivers it to the focused widget: the menu key becomes a request for
// the context menu, as QWidgetWindow makes it.
void SendKey(QWidget* target, ui_test::Key key) {
    if (key == ui_test::Key::MenuKey) {
        // The request is placed at the widget's top left corner, local (0, 0), because a keyboard
        // request has no mouse position.
        QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(),
                                  target->mapToGlobal(QPoint()));
        // sendEvent delivers at once, so a handler that runs a menu's own event loop holds this
        // call until the menu closes. Callers therefore must not wait here for the menu to be
        // answered.
        QApplication::sendEvent(target, &request);
        return;
    }
    QTest::keyClick(target, QtKey(key),
                    key == ui_test::Key::ShiftF10 ? Qt::ShiftModifier : Qt::NoModifier);
}

// The button a message box is answered with when a test wants it gone: OK, or Yes.
QAbstractButton* DefaultAnswer(QMessageBox* box) {
    QAbstractButton* ok = box->button(QMessageBox::Ok);
    return ok ? ok : box->button(QMessageBox::Yes);
}

// The button an Enter in box would press: its default one, else the focused one.
QAbstractButton* EnterPresses(QMessageBox* box) {
    if (QAbstractButton* chosen = box->defaultButton())
        return chosen;
    // Null when nothing in the box has the focus or the focused widget is not a button.
    return qobject_cast<QAbstractButton*>(box->focusWidget());
}

// The controls of a template dialog, in template order (their creation order).
std::vector<QWidget*> TemplateControls(QWidget* dialog) {
    std::vector<QWidget*> controls;
    // Only direct children are asked for, so the inner parts of a compound control, such as the
    // viewport of a table, are not taken for controls of the template.
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // An id of 0 marks a widget that is no template control, the same value that
        // FocusedControlId() gives for "none".
        if (DialogControlId(child) != 0)
            controls.push_back(child);
    }
    return controls;
}

// The public methods are called from the scenario's thread and hand lambdas to gui_thread. Call
// fetches a value, with an empty or false fallback when no answer comes; WaitFor tries a condition
// until it holds or time runs out; Start is for input whose handler may open a modal window and so
// not return until that window is answered. Widgets are touched inside the lambdas only, apart
// from what Run does itself on the user-interface thread.
class QtDriver : public ui_test::Driver {
public:
    void Run(const std::function<void()>& scenario) override;
    bool WaitProgramEnded(int timeoutMs) override;
    std::string ApplicationTitle() override;

    void SetText(int controlId, const std::string& text) override;
    void Click(int buttonId) override;
    void PressKey(int focusControlId, ui_test::Key key) override;
    void DoubleClickRow(int listId, int row) override;
    void RightClickRow(int listId, int row) override;
    bool WaitUntilIdle(int timeoutMs) override;

    std::optional<ui_test::MessageBoxSeen> TakeMessageBox(int timeoutMs) override;
    bool AnswerFileChooser(const std::string& path, int timeoutMs) override;
    std::optional<std::vector<std::string>> AboutBoxTexts(int timeoutMs) override;
    void PressKeyInAboutBox(ui_test::Key key) override;
    std::optional<std::vector<ui_test::MenuItemSeen>> TakePopupMenu(unsigned command,
                                                                    int timeoutMs) override;
    std::optional<ui_test::MessageBoxSeen> AnswerQuestion(bool yes, int timeoutMs) override;
    bool WaitForFleetWindow(bool open, int timeoutMs) override;
    void CloseFleetWindow() override;
    bool Answers(ui_test::Window window, int withinMs) override;

    std::string Text(int controlId) override;
    int FocusedControlId() override;
    bool WholeTextSelected(int editId) override;
    std::vector<std::vector<std::string>> Rows(int listId) override;
    std::vector<int> SelectedRows(int listId) override;
    std::vector<unsigned> RowMarks(int listId) override;
    bool RowInView(int listId, int row) override;
    bool Enabled(int controlId) override;
    std::vector<std::string> SystemMenuItems() override;
    void ChooseSystemMenuItem(unsigned command) override;

private:
    // The following run on the user-interface thread.
    // A control of the upgrade dialog, else of the fleet window.
    QWidget* Control(int id) const {
        // The upgrade dialog is searched first, so it wins when both windows have a control with
        // this id. The result is null when neither has it, and callers that go on to use the
        // widget check for that.
        QWidget* control =
            m_dialog ? static_cast<QWidget*>(backend::GetDialogItem(m_dialog.data(), id)) : nullptr;
        QWidget* fleet = control ? nullptr : FleetWindow();
        return fleet ? static_cast<QWidget*>(backend::GetDialogItem(fleet, id)) : control;
    }
    QWidget* FleetWindow() const {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            // A window that was closed but not destroyed is still among the top-level widgets,
            // hence the visibility test.
            if (window->isVisible() && window != m_dialog &&
                backend::GetDialogItem(window, kFleetListId))
                return window;
        }
        return nullptr;
    }
    std::optional<ui_test::MessageBoxSeen> Answer(QMessageBox::StandardButton button,
                                                  int timeoutMs);
    // The modal window above the main dialog, if any.
    QWidget* ModalAbove() const {
        // The main dialog is itself modal, so it has to be left out: null means either that
        // nothing is modal or that only the main dialog is.
        QWidget* modal = QApplication::activeModalWidget();
        return modal && modal != m_dialog ? modal : nullptr;
    }
    QDialog* AboutBox() const;
    QMenu* SystemMenu() const;
    void CloseWhatIsOpen();

    // Set by Run and read on the user-interface thread only. QPointer turns null when the dialog
    // is destroyed, so the checks of m_dialog also hold after the program has closed it.
    QPointer<QWidget> m_dialog;
    // Atomic because the user-interface thread sets it while the scenario's thread polls it in
    // WaitProgramEnded.
    std::atomic<bool> m_programEnded{false};
};

// The calling thread serves as the user-interface thread: it runs the program through InitInstance
// while a second thread plays the scenario. The method returns only when both have finished.
void QtDriver::Run(const std::function<void()>& scenario) {
    m_programEnded = false;
    m_dialog = nullptr;
    // The runner captures this local by reference, so the join below must come before the method
    // returns.
    std::atomic<bool> scenarioDone{false};
    std::thread runner([&] {
        const bool up = gui_thread::WaitFor(
            [this] {
                QWidget* modal = QApplication::activeModalWidget();
                // The main dialog is taken to be the visible modal window that has no parent; a
                // modal box owned by another window is passed over.
                if (!modal || modal->parentWidget() || !modal->isVisible())
                    return false;
                m_dialog = modal;
                return true;
            },
            kDialogUpMs);
        // When the dialog never appears the scenario is skipped, but the cleanup still runs, so
        // that whatever is open instead can be closed and InitInstance can return.
        if (up)
            scenario();
        // Each round closes the topmost window only. With a message box over the main dialog, the
        // first round answers the box and the second sends Escape to the dialog. The loop stops as
        // soon as the program has ended.
        for (int round = 0; round < kCleanupRounds && !m_programEnded; ++round) {
            gui_thread::Call([this] { CloseWhatIsOpen(); }, kCallMs);
            WaitProgramEnded(100);
        }
        // Set last, since the user-interface thread stops handling events for the runner once it
        // sees this.
        scenarioDone = true;
    });
    // The scenario's calls are served by the event loops that run inside this call; the program
    // counts as ended only when it returns.
    AfxGetApp()->InitInstance();
    m_programEnded = true;
    // The scenario may still ask questions of a program that has ended.
    while (!scenarioDone)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    runner.join();
    // Handles what was still queued for this thread after the last pass of the loop above.
    QCoreApplication::processEvents();
}

// Closes at most one window a call, from the top down: a popup menu, then a modal window over the
// main dialog, then the dialog itself. Closing out of this order would send input to a window that
// is blocked by another.
void QtDriver::CloseWhatIsOpen() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    } else if (QWidget* modal = ModalAbove()) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            DefaultAnswer(box)->click();
        else if (auto* chooser = qobject_cast<QFileDialog*>(modal))
            chooser->reject();
        else
            QTest::keyClick(modal, Qt::Key_Escape);
    } else if (m_dialog && m_dialog->isVisible()) {
        QTest::keyClick(m_dialog, Qt::Key_Escape);
    }
}

// Polls the flag every 5 ms on the caller's own thread, so it works even while the user-interface
// thread is busy. It must not be called on that thread, which would then sleep instead of letting
// the program end. A timeout of 0 just reports the present state.
bool QtDriver::WaitProgramEnded(int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_programEnded && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return m_programEnded;
}

std::string QtDriver::ApplicationTitle() {
    return gui_thread::Call(
               [] {
                   const CWinApp* app = AfxGetApp();
                   // Without an application object or a name in it, the title is the executable's
                   // base name; an empty string means that no answer came in time.
                   return app && app->m_pszAppName ? std::string(app->m_pszAppName)
                                                   : backend::ExecutableBaseName();
               },
               kCallMs)
        .value_or(std::string());
}

void QtDriver::SetText(int controlId, const std::string& text) {
    // The text is captured by value, so the lambda does not depend on the caller's string.
    gui_thread::Call([this, controlId, text] { backend::SetText(Control(controlId), text); },
                     kCallMs);
}

void QtDriver::Click(int buttonId) {
    gui_thread::Start(
        [this, buttonId] {
            // A missing control gets no click and no error is reported; the scenario notices only
            // by what fails to happen.
            if (QWidget* button = Control(buttonId))
                QTest::mouseClick(button, Qt::LeftButton);
        },
        kCallMs);
}

void QtDriver::PressKey(int focusControlId, ui_test::Key key) {
    gui_thread::Start(
        [this, focusControlId, key] {
            QWidget* control = Control(focusControlId);
            if (!control)
                return;
            // The focus moves first, so the program sees the control focused when the key arrives.
            // With this reason a line edit does not select its whole text, as it would on a Tab.
            control->setFocus(Qt::OtherFocusReason);
            SendKey(control, key);
        },
        kCallMs);
}

void QtDriver::RightClickRow(int listId, int row) {
    gui_thread::Start(
        [this, listId, row] {
            auto* list = qobject_cast<QTableWidget*>(Control(listId));
            if (!list)
                return;
            // A row in range is clicked at the centre of its first cell. Any other number, such as
            // -1, means the empty area: in a viewport 200 pixels high the point is (5, 195), which
            // is below the rows as long as they do not fill the view.
            const QPoint point = row >= 0 && row < list->rowCount()
                                     ? list->visualItemRect(list->item(row, 0)).center()
                                     : QPoint(5, list->viewport()->height() - 5);
            // The press selects as the list does; the menu is asked for as the platform asks
            // on the press of the right button.
            QTest::mousePress(list->viewport(), Qt::RightButton, Qt::NoModifier, point);
            QTest::mouseRelease(list->viewport(), Qt::RightButton, Qt::NoModifier, point);
            // Sent after the release because the menu's event loop may hold the lambda here until
            // the menu is closed.
            QContextMenuEvent request(QContextMenuEvent::Mouse, point,
                                      list->viewport()->mapToGlobal(point));
            QApplication::sendEvent(list->viewport(), &request);
        },
        kCallMs);
}

void QtDriver::DoubleClickRow(int listId, int row) {
    gui_thread::Start(
        [this, listId, row] {
            auto* list = qobject_cast<QTableWidget*>(Control(listId));
            if (!list || row < 0 || row >= list->rowCount())
                return;
            // visualItemRect gives viewport coordinates, so the click has to go to the viewport
            // and not to the table itself.
            const QPoint point = list->visualItemRect(list->item(row, 0)).center();
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        },
        kCallMs);
}

bool QtDriver::WaitUntilIdle(int timeoutMs) {
    // Idle means no popup and no modal window but the main dialog; an open window that is not
    // modal does not count as busy.
    return gui_thread::WaitFor(
        [this] { return !QApplication::activePopupWidget() && !ModalAbove(); }, timeoutMs);
}

std::optional<ui_test::MessageBoxSeen> QtDriver::TakeMessageBox(int timeoutMs) {
    return Answer(QMessageBox::Ok, timeoutMs);
}

std::optional<ui_test::MessageBoxSeen> QtDriver::AnswerQuestion(bool yes, int timeoutMs) {
    return Answer(yes ? QMessageBox::Yes : QMessageBox::No, timeoutMs);
}

// Waits for a visible message box that has the given button, notes what it shows, and clicks the
// button. The result is empty when no such box came up in time.
std::optional<ui_test::MessageBoxSeen> QtDriver::Answer(QMessageBox::StandardButton button,
                                                        int timeoutMs) {
    std::optional<ui_test::MessageBoxSeen> seen;
    // The lambda shares ownership of the result, so what it writes to stays alive for as long as
    // the lambda does.
    auto shared = std::make_shared<std::optional<ui_test::MessageBoxSeen>>();
    const bool taken = gui_thread::WaitFor(
        [this, shared, button] {
            auto* box = qobject_cast<QMessageBox*>(ModalAbove());
            // A box without the wanted button is left open and the wait goes on. TakeMessageBox
            // therefore does not answer a question that offers only Yes and No; it times out.
            if (!box || !box->isVisible() || !box->button(button))
                return false;
            *shared =
                ui_test::MessageBoxSeen{box->text().toStdString(), box->windowTitle().toStdString(),
                                        box->icon() == QMessageBox::Warning,
                                        box->button(QMessageBox::Yes) != nullptr &&
                                            EnterPresses(box) == box->button(QMessageBox::Yes)};
            // The click comes after the texts are read, because it closes the box and the program
            // may then destroy it.
            box->button(button)->click();
            return true;
        },
        timeoutMs);
    if (taken)
        seen = *shared;
    return seen;
}

bool QtDriver::AnswerFileChooser(const std::string& path, int timeoutMs) {
    return gui_thread::WaitFor(
        [this, path] {
            auto* chooser = qobject_cast<QFileDialog*>(ModalAbove());
            if (!chooser || !chooser->isVisible())
                return false;
            // An empty path stands for cancelling the chooser.
            if (path.empty()) {
                chooser->reject();
            } else {
                chooser->selectFile(QString::fromStdString(path));
                // The Open button's slot; accept() itself is protected in QFileDialog.
                QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
            }
            // True says that the chooser was found and answered. With a path, the queued accept
            // runs only after this lambda has returned to the event loop, so the program acts on
            // the file later.
            return true;
        },
        timeoutMs);
}

// Recognised by exclusion: a modal dialog over the main one that is neither a message box, a file
// chooser nor the fleet window. A new kind of modal dialog in the program would be taken for it
// too.
QDialog* QtDriver::AboutBox() const {
    QWidget* modal = ModalAbove();
    if (!modal || qobject_cast<QMessageBox*>(modal) || qobject_cast<QFileDialog*>(modal) ||
        modal == FleetWindow())
        return nullptr;
    return qobject_cast<QDialog*>(modal);
}

std::optional<std::vector<ui_test::MenuItemSeen>> QtDriver::TakePopupMenu(unsigned command,
                                                                          int timeoutMs) {
    auto items = std::make_shared<std::vector<ui_test::MenuItemSeen>>();
    const bool found = gui_thread::WaitFor(
        [items, command] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return false;
            QAction* chosen = nullptr;
            for (QAction* action : menu->actions()) {
                // Separators are left out of the result here, whereas SystemMenuItems lists them
                // as "-".
                if (action->isSeparator())
                    continue;
                items->push_back({action->text().toStdString(), action->isEnabled()});
                // Command 0 means "only look": an action without data also converts to 0, so
                // without this test it would be chosen.
                if (command != 0 && action->data().toUInt() == command)
                    chosen = action;
            }
            // A command that is absent or disabled is not chosen; the menu is closed instead, and
            // the items are still returned.
            if (chosen && chosen->isEnabled()) {
                menu->setActiveAction(chosen);
                QTest::keyClick(menu, Qt::Key_Return);
            } else {
                menu->close();
            }
            return true;
        },
        timeoutMs);
    if (!found)
        return std::nullopt;
    // The chosen command is posted to the dialog; it has begun once the menu is gone.
    gui_thread::WaitFor([] { return !QApplication::activePopupWidget(); }, kCallMs);
    return *items;
}

bool QtDriver::WaitForFleetWindow(bool open, int timeoutMs) {
    // Serves both directions: with open true it waits for the window to appear, with false for it
    // to be gone or hidden.
    return gui_thread::WaitFor([this, open] { return (FleetWindow() != nullptr) == open; },
                               timeoutMs);
}

void QtDriver::CloseFleetWindow() {
    gui_thread::Start(
        [this] {
            if (QWidget* fleet = FleetWindow())
                fleet->close();
        },
        kCallMs);
}

bool QtDriver::Answers(ui_test::Window window, int withinMs) {
    // Handled only when the window's thread comes back to its event loop.
    return gui_thread::Call(
               [this, window] {
                   // The fleet window has to be visible, while for the main dialog it is enough
                   // that it exists. False also covers a thread that did not answer within the
                   // time given.
                   return window == ui_test::Window::FleetWindow ? FleetWindow() != nullptr
                                                                 : m_dialog != nullptr;
               },
               withinMs)
        .value_or(false);
}

std::optional<std::vector<std::string>> QtDriver::AboutBoxTexts(int timeoutMs) {
    auto texts = std::make_shared<std::vector<std::string>>();
    const bool found = gui_thread::WaitFor(
        [this, texts] {
            QDialog* about = AboutBox();
            if (!about || !about->isVisible())
                return false;
            // The title is entry 0 and the controls follow in template order, so the first
            // control's text is entry 1.
            texts->push_back(about->windowTitle().toStdString());
            for (QWidget* control : TemplateControls(about))
                texts->push_back(backend::GetText(control));
            return true;
        },
        timeoutMs);
    if (!found)
        return std::nullopt;
    return *texts;
}

void QtDriver::PressKeyInAboutBox(ui_test::Key key) {
    gui_thread::Start(
        [this, key] {
            if (QDialog* about = AboutBox()) {
                // With nothing focused the key goes to the dialog itself. A key that the focused
                // widget ignores travels up to its parents, which is how Escape reaches the
                // dialog.
                QWidget* target = about->focusWidget() ? about->focusWidget() : about;
                SendKey(target, key);
            }
        },
        kCallMs);
}

std::string QtDriver::Text(int controlId) {
    return gui_thread::Call([this, controlId] { return backend::GetText(Control(controlId)); },
                            kCallMs)
        .value_or(std::string());
}

int QtDriver::FocusedControlId() {
    return gui_thread::Call(
               [this] {
                   auto* focus = FocusedWidget();
                   // Focus in another window, such as a message box or the fleet window, gives 0,
                   // the same as no focus at all.
                   if (!focus || !m_dialog || !m_dialog->isAncestorOf(focus))
                       return 0;
                   return DialogControlId(focus);
               },
               kCallMs)
        .value_or(0);
}

bool QtDriver::WholeTextSelected(int editId) {
    return gui_thread::Call(
               [this, editId] {
                   auto* edit = qobject_cast<QLineEdit*>(Control(editId));
                   // An empty edit counts as wholly selected. With "abc" in it and nothing
                   // selected, the selected text is "" and the answer is false.
                   return edit && (edit->text().isEmpty() || edit->selectedText() == edit->text());
               },
               kCallMs)
        .value_or(false);
}

std::vector<std::vector<std::string>> QtDriver::Rows(int listId) {
    return gui_thread::Call(
               [this, listId] {
                   std::vector<std::vector<std::string>> rows;
                   auto* list = qobject_cast<QTableWidget*>(Control(listId));
                   for (int row = 0; list && row < list->rowCount(); ++row) {
                       std::vector<std::string> cells;
                       for (int column = 0; column < list->columnCount(); ++column) {
                           // A cell that was never filled has no item and gives an empty string,
                           // so every row has as many entries as the list has columns.
                           const QTableWidgetItem* cell = list->item(row, column);
                           cells.push_back(cell ? cell->text().toStdString() : std::string());
                       }
                       rows.push_back(std::move(cells));
                   }
                   return rows;
               },
               kCallMs)
        .value_or(std::vector<std::vector<std::string>>{});
}

std::vector<unsigned> QtDriver::RowMarks(int listId) {
    return gui_thread::Call(
               [this, listId] {
                   std::vector<unsigned> marks;
                   // ItemMark belongs to ReportList and not to QTableWidget, hence the narrower
                   // cast; any other control gives an empty result. Entry n is the mark of row n.
                   auto* list = dynamic_cast<ReportList*>(Control(listId));
                   for (int row = 0; list && row < list->rowCount(); ++row)
                       marks.push_back(list->ItemMark(row));
                   return marks;
               },
               kCallMs)
        .value_or(std::vector<unsigned>{});
}

bool QtDriver::RowInView(int listId, int row) {
    return gui_thread::Call(
               [this, listId, row] {
                   auto* list = qobject_cast<QTableWidget*>(Control(listId));
                   const QTableWidgetItem* cell = list ? list->item(row, 0) : nullptr;
                   // The first cell has to lie wholly inside the viewport. In a view 100 pixels
                   // high, a cell from 90 to 109 is cut off and counts as not in view.
                   return cell && list->viewport()->rect().contains(list->visualItemRect(cell));
               },
               kCallMs)
        .value_or(false);
}

std::vector<int> QtDriver::SelectedRows(int listId) {
    return gui_thread::Call(
               [this, listId] {
                   std::vector<int> rows;
                   auto* list = qobject_cast<QTableWidget*>(Control(listId));
                   for (int row = 0; list && row < list->rowCount(); ++row) {
                       // Asks for the whole row, so a row with only some of its cells selected is
                       // not reported. The numbers come out in ascending order.
                       if (list->selectionModel()->isRowSelected(row, QModelIndex()))
                           rows.push_back(row);
                   }
                   return rows;
               },
               kCallMs)
        .value_or(std::vector<int>{});
}

bool QtDriver::Enabled(int controlId) {
    return gui_thread::Call(
               [this, controlId] {
                   QWidget* control = Control(controlId);
                   // False also when the control does not exist, or when a parent of it is
                   // disabled.
                   return control && control->isEnabled();
               },
               kCallMs)
        .value_or(false);
}

QMenu* QtDriver::SystemMenu() const {
    return m_dialog ? static_cast<QMenu*>(backend::GetSystemMenu(m_dialog.data())) : nullptr;
}

std::vector<std::string> QtDriver::SystemMenuItems() {
    return gui_thread::Call(
               [this] {
                   std::vector<std::string> items;
                   // Read from the menu object without opening it, so no popup is left for the
                   // scenario to close.
                   if (QMenu* menu = SystemMenu()) {
                       for (const QAction* action : menu->actions())
                           items.push_back(action->isSeparator() ? "-"
                                                                 : action->text().toStdString());
                   }
                   return items;
               },
               kCallMs)
        .value_or(std::vector<std::string>{});
}

// Works in two steps, because sending the request may not return until the menu is closed: Start
// opens the menu, and the wait below then finds it as the active popup and picks the item.
void QtDriver::ChooseSystemMenuItem(unsigned command) {
    // A right click on the dialog's background opens the menu; the item is then chosen with
    // the keyboard from inside the menu's own event loop.
    gui_thread::Start(
        [this] {
            if (!m_dialog)
                return;
            const QPoint corner(1, 1);
            QContextMenuEvent click(QContextMenuEvent::Mouse, corner,
                                    m_dialog->mapToGlobal(corner));
            QApplication::sendEvent(m_dialog, &click);
        },
        kCallMs);
    gui_thread::WaitFor(
        [command] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return false;
            for (QAction* action : menu->actions()) {
                // The first action with this command is taken. Separators are skipped, since one
                // without data would match command 0.
                if (!action->isSeparator() && action->data().toUInt() == command) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return true;
                }
            }
            // The command is not in the menu: closing it lets the request that opened it finish,
            // and returning true ends the wait at once. The scenario is not told that nothing was
            // chosen.
            menu->close();
            return true;
        },
        kCallMs);
}

} // namespace

ui_test::Driver& ui_test::TheDriver() {
    // Created on the first call and shared by all scenarios; Run resets the state left by the one
    // before, so they must run one after another.
    static QtDriver driver;
    return driver;
}
