// The scenarios' driver over the Qt back end: the program runs on the user-interface thread,
// every call of the scenario's thread is carried over to it (gui_thread.h), and input goes in
// through QTest as keys and mouse clicks on the real widgets.
#include "tests/ui/driver.h"
#include "tests/ui/qt/gui_thread.h"

#include "tests/ui/qt/focused_widget.h"
#include "toolkit/backend.h"
#include "toolkit/qt/dialog_controls.h"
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
#include <QTableWidget>
#include <QTest>

#include <atomic>
#include <thread>

namespace {

constexpr int kCallMs = 10000;     // one call that the program is not busy with
constexpr int kDialogUpMs = 10000; // the main dialog appearing
constexpr int kCleanupRounds = 20; // modal windows closed after a scenario

Qt::Key QtKey(ui_test::Key key) {
    switch (key) {
    case ui_test::Key::Enter:
        return Qt::Key_Return;
    case ui_test::Key::Escape:
        return Qt::Key_Escape;
    case ui_test::Key::F1:
        return Qt::Key_F1;
    }
    return Qt::Key_unknown;
}

// The controls of a template dialog, in template order (their creation order).
std::vector<QWidget*> TemplateControls(QWidget* dialog) {
    std::vector<QWidget*> controls;
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (DialogControlId(child) != 0)
            controls.push_back(child);
    }
    return controls;
}

class QtDriver : public ui_test::Driver {
public:
    void Run(const std::function<void()>& scenario) override;
    bool WaitProgramEnded(int timeoutMs) override;
    std::string ApplicationTitle() override;

    void SetText(int controlId, const std::string& text) override;
    void Click(int buttonId) override;
    void PressKey(int focusControlId, ui_test::Key key) override;
    void DoubleClickRow(int listId, int row) override;
    bool WaitUntilIdle(int timeoutMs) override;

    std::optional<ui_test::MessageBoxSeen> TakeMessageBox(int timeoutMs) override;
    bool AnswerFileChooser(const std::string& path, int timeoutMs) override;
    std::optional<std::vector<std::string>> AboutBoxTexts(int timeoutMs) override;
    void PressKeyInAboutBox(ui_test::Key key) override;

    std::string Text(int controlId) override;
    int FocusedControlId() override;
    bool WholeTextSelected(int editId) override;
    std::vector<std::vector<std::string>> Rows(int listId) override;
    std::vector<std::string> SystemMenuItems() override;
    void ChooseSystemMenuItem(unsigned command) override;

private:
    // The following run on the user-interface thread.
    QWidget* Control(int id) const {
        return m_dialog ? static_cast<QWidget*>(backend::GetDialogItem(m_dialog.data(), id))
                        : nullptr;
    }
    // The modal window above the main dialog, if any.
    QWidget* ModalAbove() const {
        QWidget* modal = QApplication::activeModalWidget();
        return modal && modal != m_dialog ? modal : nullptr;
    }
    QDialog* AboutBox() const;
    QMenu* SystemMenu() const;
    void CloseWhatIsOpen();

    QPointer<QWidget> m_dialog;
    std::atomic<bool> m_programEnded{false};
};

void QtDriver::Run(const std::function<void()>& scenario) {
    m_programEnded = false;
    m_dialog = nullptr;
    std::atomic<bool> scenarioDone{false};
    std::thread runner([&] {
        const bool up = gui_thread::WaitFor(
            [this] {
                QWidget* modal = QApplication::activeModalWidget();
                if (!modal || modal->parentWidget() || !modal->isVisible())
                    return false;
                m_dialog = modal;
                return true;
            },
            kDialogUpMs);
        if (up)
            scenario();
        for (int round = 0; round < kCleanupRounds && !m_programEnded; ++round) {
            gui_thread::Call([this] { CloseWhatIsOpen(); }, kCallMs);
            WaitProgramEnded(100);
        }
        scenarioDone = true;
    });
    AfxGetApp()->InitInstance();
    m_programEnded = true;
    // The scenario may still ask questions of a program that has ended.
    while (!scenarioDone)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    runner.join();
    QCoreApplication::processEvents();
}

void QtDriver::CloseWhatIsOpen() {
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    } else if (QWidget* modal = ModalAbove()) {
        if (auto* box = qobject_cast<QMessageBox*>(modal))
            box->button(QMessageBox::Ok)->click();
        else if (auto* chooser = qobject_cast<QFileDialog*>(modal))
            chooser->reject();
        else
            QTest::keyClick(modal, Qt::Key_Escape);
    } else if (m_dialog && m_dialog->isVisible()) {
        QTest::keyClick(m_dialog, Qt::Key_Escape);
    }
}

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
                   return app && app->m_pszAppName ? std::string(app->m_pszAppName)
                                                   : backend::ExecutableBaseName();
               },
               kCallMs)
        .value_or(std::string());
}

void QtDriver::SetText(int controlId, const std::string& text) {
    gui_thread::Call([this, controlId, text] { backend::SetText(Control(controlId), text); },
                     kCallMs);
}

void QtDriver::Click(int buttonId) {
    gui_thread::Start(
        [this, buttonId] {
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
            control->setFocus(Qt::OtherFocusReason);
            QTest::keyClick(control, QtKey(key));
        },
        kCallMs);
}

void QtDriver::DoubleClickRow(int listId, int row) {
    gui_thread::Start(
        [this, listId, row] {
            auto* list = qobject_cast<QTableWidget*>(Control(listId));
            if (!list || row < 0 || row >= list->rowCount())
                return;
            const QPoint point = list->visualItemRect(list->item(row, 0)).center();
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        },
        kCallMs);
}

bool QtDriver::WaitUntilIdle(int timeoutMs) {
    return gui_thread::WaitFor(
        [this] { return !QApplication::activePopupWidget() && !ModalAbove(); }, timeoutMs);
}

std::optional<ui_test::MessageBoxSeen> QtDriver::TakeMessageBox(int timeoutMs) {
    std::optional<ui_test::MessageBoxSeen> seen;
    auto shared = std::make_shared<std::optional<ui_test::MessageBoxSeen>>();
    const bool taken = gui_thread::WaitFor(
        [this, shared] {
            auto* box = qobject_cast<QMessageBox*>(ModalAbove());
            if (!box || !box->isVisible())
                return false;
            *shared =
                ui_test::MessageBoxSeen{box->text().toStdString(), box->windowTitle().toStdString(),
                                        box->icon() == QMessageBox::Warning};
            box->button(QMessageBox::Ok)->click();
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
            if (path.empty()) {
                chooser->reject();
            } else {
                chooser->selectFile(QString::fromStdString(path));
                // The Open button's slot; accept() itself is protected in QFileDialog.
                QMetaObject::invokeMethod(chooser, "accept", Qt::QueuedConnection);
            }
            return true;
        },
        timeoutMs);
}

QDialog* QtDriver::AboutBox() const {
    QWidget* modal = ModalAbove();
    if (!modal || qobject_cast<QMessageBox*>(modal) || qobject_cast<QFileDialog*>(modal))
        return nullptr;
    return qobject_cast<QDialog*>(modal);
}

std::optional<std::vector<std::string>> QtDriver::AboutBoxTexts(int timeoutMs) {
    auto texts = std::make_shared<std::vector<std::string>>();
    const bool found = gui_thread::WaitFor(
        [this, texts] {
            QDialog* about = AboutBox();
            if (!about || !about->isVisible())
                return false;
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
                QWidget* target = about->focusWidget() ? about->focusWidget() : about;
                QTest::keyClick(target, QtKey(key));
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

QMenu* QtDriver::SystemMenu() const {
    return m_dialog ? static_cast<QMenu*>(backend::GetSystemMenu(m_dialog.data())) : nullptr;
}

std::vector<std::string> QtDriver::SystemMenuItems() {
    return gui_thread::Call(
               [this] {
                   std::vector<std::string> items;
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
                if (!action->isSeparator() && action->data().toUInt() == command) {
                    menu->setActiveAction(action);
                    QTest::keyClick(menu, Qt::Key_Return);
                    return true;
                }
            }
            menu->close();
            return true;
        },
        kCallMs);
}

} // namespace

ui_test::Driver& ui_test::TheDriver() {
    static QtDriver driver;
    return driver;
}
