// The primitive operations a back end implements for the class library. Exactly one back end
// is linked into a program (toolkit/win32 or toolkit/qt, chosen by CMake); the portable classes
// call only these. Only standard types appear here, so the Win32 back end can include this
// header next to <windows.h>; no name here is one of its A/W macros.
//
// Texts are UTF-8. Numeric ids, codes, styles and flags carry their Win32 values
// (win_types.h, window_styles.h). A back end without native resources takes templates, strings
// and icons from ApplicationResources() (resource_table.h).
//
// Notes for a back end other than Win32 (Qt):
// - Place each control of the template at its dialog-unit rectangle converted with the dialog
//   font's base units; tab order = template order; no maximise, not resizable unless the style
//   says so. Ids of labels are -1; GetDialogItem never finds them.
// - Deliver the same events as Win32 (see EventKind); a false return from HandleEvent means the
//   platform default (Command IDCANCEL by default closes only because CDialog handles it).
// - Edit: SetTextLimit = maximum length; ES_NUMBER admits digits only when typed.
//   Drop-down (CBS_DROPDOWNLIST): GetText is the current item's text, not editable.
// - Report list: LVS_EX_* extended styles, centred columns per format, item data per row,
//   LVS_SHOWSELALWAYS, several rows selectable unless LVS_SINGLESEL.
// - The system menu may be a context menu of the dialog; Paint, QueryDragIcon and
//   minimised painting may never be delivered, and their primitives may do nothing.
// - ShowMessageBox: MB_ICONEXCLAMATION = warning icon, one OK button (Yes and No with
//   MB_YESNO, No the default with MB_DEFBUTTON2), modal to owner.
// - A right click on the report list, Shift+F10 and the menu key in it deliver ContextMenu for
//   the list; a right click on the dialog's background delivers it for the dialog.
#pragma once

#include <cstdint>
#include <string>

namespace backend {

using Window = void*; // HWND on Win32, the back end's widget elsewhere
using Icon = void*;   // HICON, or the back end's icon object (kept for the program's life)
using Menu = void*;   // HMENU, or the back end's menu object
using PaintContext = void*;

// What a running dialog tells its C++ object. The back end fills in kind and the fields that
// kind uses, passes it to DialogEvents::HandleEvent and, when that returns true, uses result;
// when it returns false, the back end does what the platform does by default.
enum class EventKind {
    Init,          // controls exist; window = the dialog. result != 0: focus the first tab stop
    Command,       // id = control or command id, code = notification (BN_CLICKED = 0).
                   // Enter gives IDOK (or the focused push button's id), Escape and the
                   // close box give IDCANCEL, F1 gives ID_HELP, all with code 0
    Notify,        // id = control id, code = e.g. NM_DBLCLK, window = the control; result
    SysCommand,    // id = the system command (low four bits may carry flags), param
    Paint,         // the dialog needs painting
    QueryDragIcon, // result = the Icon to drag while minimised (0: default)
    Timer,         // id = the timer's id (SetTimer)
    ContextMenu,   // window = the control (or the dialog) asked for its menu; param = the screen
                   // point, x in the low and y in the high 16 bits, both -1 from the keyboard
                   // (Shift+F10, the menu key). Not handled: the platform's own menu, if any
    Destroy,       // the dialog is being destroyed; it and its controls still exist
};

struct Event {
    EventKind kind;
    Window window = nullptr;
    int id = 0;
    int code = 0;
    intptr_t param = 0;
    intptr_t result = 0;
};

class DialogEvents {
public:
    virtual bool HandleEvent(Event& event) = 0;

protected:
    ~DialogEvents() = default;
};

// Each section below names the file that implements it in every back end:
// toolkit/win32/<name>_win32.cpp and toolkit/qt/<name>_qt.cpp.

// --- Program: entry (the process entry) and program ---------------------------------------------
// Each back end defines the process entry (WinMain, main), prepares the platform (common
// controls, QApplication) and returns RunApplication()'s value as the exit status.
int RunApplication(); // defined by the portable library

// The application's answer when its command line is just --help or --version (see
// CWinApp::CommandLineHelp), which an entry with a terminal (Qt's) prints instead of starting;
// null otherwise.
const char* CommandLineAnswer(int argc, char** argv); // defined by the portable library

// Base name of the executable without directory and extension ("Tool" for C:\bin\Tool.exe).
std::string ExecutableBaseName();

// --- Resources: resources -----------------------------------------------------------------------
std::string LoadResourceString(int id); // "" when there is none
Icon LoadAppIcon(int id);               // null when there is none; never freed

// --- Dialogs: dialogs ---------------------------------------------------------------------------
// Creates the dialog from template templateId, owned by (and modal to) owner when not null,
// delivers Init, centres it once Init returned (over the owner, or on the work area when there
// is none or it is minimised; kept inside the work area), shows it, runs it until EndDialog, then
// delivers Destroy and returns EndDialog's result; -1 when the dialog cannot be created.
// Enter, Escape, the close box and F1 arrive as Command events (see EventKind).
int RunModalDialog(int templateId, Window owner, DialogEvents* events);
void EndDialog(Window dialog, int result);

Window GetDialogItem(Window dialog, int id); // null when there is no such control
bool IsMinimized(Window window);
void EnableWindow(Window window, bool enabled);
// The window's frame on the screen, in pixels.
void GetScreenRect(Window window, int* left, int* top, int* right, int* bottom);
void SetIcon(Window dialog, Icon icon, bool big);

// --- Texts and focus of controls: controls ------------------------------------------------------
std::string GetText(Window window); // drop-down list: the selected item's text, "" when none
void SetText(Window window, const std::string& text);
void SetFocus(Window window);
void SelectAllText(Window edit);           // whole text selected (EM_SETSEL 0, -1)
void SetTextLimit(Window edit, int units); // at most `units` UTF-16 units may be typed
void UpdateWindow(Window window);          // carry out pending repaints now
// A check box (BS_AUTOCHECKBOX), which a click toggles.
bool IsChecked(Window button);
void SetChecked(Window button, bool checked);

// --- System menu and minimised painting: system_menu --------------------------------------------
// Win32: the window's system menu. Qt: the menu offered on the dialog's context menu.
Menu GetSystemMenu(Window dialog); // null when there is none
void AppendMenuItem(Menu menu, unsigned flags, unsigned id, const std::string& text);
intptr_t SendWindowMessage(Window window, unsigned message, uintptr_t wparam, intptr_t lparam);
int GetSystemMetric(int index);
void GetClientSize(Window window, int* width, int* height);
PaintContext BeginPaint(Window window);
void DrawIcon(PaintContext context, int x, int y, Icon icon);
void EndPaint(Window window, PaintContext context);

// --- Timers: timers ------------------------------------------------------------------------------
// Delivers a Timer event with id to the dialog every ms milliseconds, also while a modal window
// it opened runs, until KillTimer or the dialog's end. Again with the same id: restarted.
bool SetTimer(Window dialog, uintptr_t id, unsigned ms);
void KillTimer(Window dialog, uintptr_t id);

// --- Menus from the resources: menus ------------------------------------------------------------
Menu LoadMenuResource(int id); // null when there is none; DestroyMenu frees it
void DestroyMenu(Menu menu);
Menu GetSubMenu(Menu menu, int position); // null when that item opens no menu
void EnableMenuItem(Menu menu, unsigned id, bool enabled);
// Shows popup at the screen point until the operator chooses or leaves; an item chosen arrives
// at owner afterwards as a Command event with the item's id and code 0.
void TrackPopupMenu(Menu popup, int x, int y, Window owner);

// --- Report-view list: list_view ----------------------------------------------------------------
void ListSetExtendedStyle(Window list, uint32_t style);
void ListInsertColumn(Window list, int column, const std::string& heading, int format, int width);
int ListInsertItem(Window list, int index, const std::string& text); // index or -1
void ListSetItemText(Window list, int item, int subItem, const std::string& text);
void ListSetItemData(Window list, int item, intptr_t data);
intptr_t ListGetItemData(Window list, int item);
int ListGetItemCount(Window list);
int ListGetSelectedCount(Window list);
int ListGetNextItem(Window list, int start, unsigned flags); // LVNI_* flags; -1 when none
// The LVIS_* states in mask set as state has them, for one row or (item -1) every row.
void ListSetItemState(Window list, int item, unsigned state, unsigned mask);
void ListDeleteAllItems(Window list);
// Marks the row with the icon of a message box of type mark, small, before its first column:
// MB_ICONERROR, MB_ICONEXCLAMATION or MB_ICONINFORMATION; 0: none. Win32: the list's small
// image list holds these three icons in that order.
void ListSetItemMark(Window list, int item, unsigned mark);
// Scrolls the list, if need be, so that the row is in view.
void ListEnsureVisible(Window list, int item);

// --- Drop-down list: drop_down_list -------------------------------------------------------------
int ComboAddString(Window combo, const std::string& text); // index of the new item
void ComboSetCurSel(Window combo, int index);

// --- Standard dialogs: standard_dialogs ---------------------------------------------------------
// type: MB_* flags. Modal to owner when not null. Returns the button's id (IDOK, IDYES, IDNO).
int ShowMessageBox(Window owner, const std::string& text, const std::string& caption,
                   unsigned type);
// File-open chooser. filter: "Name|pattern|Name|pattern|...|" pairs; flags: OFN_*; the chosen
// path is at most 259 UTF-16 units. True with *path set when the operator chose a file.
bool ChooseFileToOpen(Window owner, const std::string& filter, uint32_t flags, std::string* path);
// File-save chooser, starting with *path as the name; defaultExtension (without the dot, may be
// empty) is added to a name typed without one. OFN_OVERWRITEPROMPT asks before replacing.
bool ChooseFileToSave(Window owner, const std::string& filter, uint32_t flags,
                      const std::string& defaultExtension, std::string* path);

} // namespace backend
