// Drives the program's real dialog as an operator does, for the scenarios in scenarios.cpp.
// One implementation per back end (win32/, qt/), chosen by CMake.
//
// The program (the application object's InitInstance) runs on the user-interface thread; the
// scenario runs on a thread of its own and talks to the windows only through the driver. Input
// calls return once the dialog has taken the input, not when the command it starts has ended:
// a command may open a message box or the file chooser, which the scenario then answers.
// WaitUntilIdle waits for the command to end. Every wait is bounded.
//
// Controls are named by id: the upgrade dialog's, or, while it is open, the fleet window's
// (their ids differ).
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace ui_test {

enum class Key { Enter, Escape, F1, ShiftF10, MenuKey };

struct MessageBoxSeen {
    std::string text;
    std::string caption;
    bool exclamation;          // shows the warning/exclamation icon
    bool yesIsDefault = false; // a question whose Yes an Enter would press
};

struct MenuItemSeen {
    std::string text;
    bool enabled;
    friend bool operator==(const MenuItemSeen&, const MenuItemSeen&) = default;
    friend void PrintTo(const MenuItemSeen& item, std::ostream* os) {
        *os << '"' << item.text << (item.enabled ? "\"" : "\" (disabled)");
    }
};

enum class Window { UpgradeDialog, FleetWindow };

class Driver {
public:
    virtual ~Driver() = default;

    // Starts the program and runs the scenario against its dialog once it is up; returns when
    // both have ended. A dialog the scenario leaves open is closed with Escape.
    virtual void Run(const std::function<void()>& scenario) = 0;
    // True once the program's InitInstance has returned, waiting up to timeoutMs.
    virtual bool WaitProgramEnded(int timeoutMs) = 0;
    // The program's title, the caption its message boxes must carry.
    virtual std::string ApplicationTitle() = 0;

    // --- Input to the upgrade dialog ---
    virtual void SetText(int controlId, const std::string& text) = 0; // as pasted, no input rules
    virtual void Click(int buttonId) = 0;
    virtual void PressKey(int focusControlId, Key key) = 0; // focuses the control, then the key
    virtual void DoubleClickRow(int listId, int row) = 0;
    // A right click on the row (-1: below the rows), which selects it as the list does.
    virtual void RightClickRow(int listId, int row) = 0;
    // Waits until the dialog is enabled again (no message box, chooser or About box open) and
    // has handled all input so far.
    virtual bool WaitUntilIdle(int timeoutMs) = 0;

    // --- Windows the program opens ---
    // Waits for a message box, reads it and presses its OK button.
    virtual std::optional<MessageBoxSeen> TakeMessageBox(int timeoutMs) = 0;
    // Waits for the file chooser; enters path and confirms, or cancels it when path is empty.
    virtual bool AnswerFileChooser(const std::string& path, int timeoutMs) = 0;
    // Waits for the About box: its caption, then the texts of its controls in template order.
    virtual std::optional<std::vector<std::string>> AboutBoxTexts(int timeoutMs) = 0;
    virtual void PressKeyInAboutBox(Key key) = 0;
    // Waits for a popup menu, reads its items, then chooses the item of command, or closes the
    // menu when command is 0.
    virtual std::optional<std::vector<MenuItemSeen>> TakePopupMenu(unsigned command,
                                                                   int timeoutMs) = 0;
    // Waits for a message box with Yes and No, reads it and answers it.
    virtual std::optional<MessageBoxSeen> AnswerQuestion(bool yes, int timeoutMs) = 0;
    // Waits until the fleet window is open (or, open false, has closed).
    virtual bool WaitForFleetWindow(bool open, int timeoutMs) = 0;
    // Closes the fleet window by its close box.
    virtual void CloseFleetWindow() = 0;
    // True when the window handles a message (Win32: WM_NULL through SendMessageTimeout; Qt: a
    // posted call) within ms.
    virtual bool Answers(Window window, int withinMs) = 0;

    // --- What the upgrade dialog shows ---
    virtual std::string Text(int controlId) = 0; // a drop-down list: the selected item
    virtual int FocusedControlId() = 0;          // 0 when the focus is elsewhere
    virtual bool WholeTextSelected(int editId) = 0;
    virtual std::vector<std::vector<std::string>> Rows(int listId) = 0;
    virtual std::vector<int> SelectedRows(int listId) = 0;
    // Each row's mark: the message-box icon type it shows (MB_ICONERROR, ...), 0 for none.
    virtual std::vector<unsigned> RowMarks(int listId) = 0;
    // Whether the row is wholly in the list's view.
    virtual bool RowInView(int listId, int row) = 0;
    virtual bool Enabled(int controlId) = 0;
    // The About item's menu: separators as "-", then each item's text with its mnemonic.
    virtual std::vector<std::string> SystemMenuItems() = 0;
    virtual void ChooseSystemMenuItem(unsigned command) = 0;
};

// The driver of the back end this test program is built with.
Driver& TheDriver();

} // namespace ui_test
