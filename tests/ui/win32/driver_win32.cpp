// The scenario driver over real Win32 windows: the program runs on the test's main thread, the
// scenario on a second one, which reaches the windows by sent and posted window messages as
// the system would deliver them for keyboard and mouse input.
#include "tests/ui/driver.h"

#include "toolkit/backend.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ui_test {
namespace {

// Drives the program's windows from a second thread, as a user would. Run notes its own thread as
// the program's, creates a marker window there, starts the scenario thread and then stays in the
// back end's loop until the program ends. The scenario thread waits for the dialog, calls the
// scenario and finally closes whatever is still open. Clicks and keys are posted or injected and
// followed by Sync, which waits for the marker window to receive a number; state is read with sent
// messages, which return the answer directly. The two threads share the atomic end flag and the
// last marker number.
constexpr int kListId = 1007;                  // the upgrade dialog's device list
constexpr int kFleetListId = 1010;             // the fleet window's device list
constexpr int kFileNameIds[] = {0x47C, 0x480}; // the chooser's file-name field (cmb13, edt1)
constexpr UINT kMarker = WM_APP + 1;

std::wstring ClassOf(HWND w) {
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

// Text beyond 1023 characters is cut off. The windows belong to this process, so the call sends
// WM_GETTEXT and waits for the window's thread to answer.
std::string TextOf(HWND w) {
    wchar_t text[1024] = {};
    GetWindowTextW(w, text, 1024);
    return Narrow(text);
}

// Visits direct children only. The next sibling is looked up after f returns, so f must not
// destroy the window it is given.
template <class F> void ForEachChild(HWND parent, F f) {
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        f(c);
    }
}

// Tests the condition before looking at the time, so a timeout of 0 still makes one try. Only the
// sleeps are counted, not the time spent in pred: a timeout of 25 tries at 0, 10, 20 and 30 and
// then gives up.
template <class Pred> bool WaitFor(int timeoutMs, Pred pred) {
    for (int waited = 0;; waited += 10) {
        if (pred()) {
            return true;
        }
        if (waited >= timeoutMs) {
            return false;
        }
        Sleep(10);
    }
}

// The highest marker number handled so far, written on the program's thread and polled on the
// scenario's.
std::atomic<WPARAM> g_markerSeen{0};

// Runs on the thread that created the marker window. A stored number therefore shows that this
// thread's message loop, be it the main one or that of a modal window, has got as far as that
// marker.
LRESULT CALLBACK MarkerProcedure(HWND w, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kMarker) {
        g_markerSeen = wparam;
        return 0;
    }
    return DefWindowProcW(w, message, wparam, lparam);
}

// Holds the state of one scenario at a time, since each Run overwrites the thread id and the
// window handles. Apart from Run, the methods are meant for the scenario thread; a wait on the
// program's own thread would stop the message loop it waits for.
class Win32Driver : public Driver {
public:
    Win32Driver() {
        INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_LISTVIEW_CLASSES};
        InitCommonControlsEx(&controls);
        WNDCLASSW marker{};
        marker.lpfnWndProc = MarkerProcedure;
        marker.hInstance = GetModuleHandleW(nullptr);
        marker.lpszClassName = L"QuarixTestMarker";
        RegisterClassW(&marker);
    }

    // The fields are set before the thread starts, so the scenario thread sees the new values and
    // not those of an earlier Run.
    void Run(const std::function<void()>& scenario) override {
        m_uiThread = GetCurrentThreadId();
        m_ended = false;
        m_dialog = nullptr;
        // A window's messages go to the queue of the thread that creates it, so the marker has to
        // be created here and not on the scenario thread.
        m_marker = CreateWindowW(L"QuarixTestMarker", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        std::thread operatorThread([&] {
            // The condition also stores the handle, so m_dialog is set by the time the scenario
            // starts.
            if (WaitFor(15000, [&] { return (m_dialog = FindDialog()) != nullptr; })) {
                scenario();
            } else {
                ADD_FAILURE() << "the upgrade dialog did not appear";
            }
            // Also reached when an ASSERT ends the scenario early, as that only returns from the
            // scenario's function. The loop below needs the dialog closed before it can return.
            CloseWhatIsOpen();
        });
        backend::RunApplication();
        // Must come before the join: once the loop has returned nobody handles markers any more,
        // and a Sync still waiting on the other thread gives up only when it sees this flag.
        m_ended = true;
        operatorThread.join();
        // Only the creating thread may destroy a window, and the scenario thread may post to it
        // until the join.
        DestroyWindow(m_marker);
    }

    bool WaitProgramEnded(int timeoutMs) override {
        return WaitFor(timeoutMs, [&] { return m_ended.load(); });
    }

    std::string ApplicationTitle() override {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring name(path);
        name.erase(0, name.find_last_of(L"\\/") + 1);
        return Narrow(name.substr(0, name.find_last_of(L'.')));
    }

    void SetText(int controlId, const std::string& text) override {
        SetWindowTextW(Item(controlId), Widen(text).c_str());
    }

    // Posted and not sent, because a button that opens a modal window would keep SendMessageW from
    // returning until that window is closed.
    void Click(int buttonId) override {
        PostMessageW(Item(buttonId), BM_CLICK, 0, 0);
        Sync();
    }

    void PressKey(int focusControlId, Key key) override {
        HWND control = Item(focusControlId);
        // With TRUE as the last argument the message takes a control's handle. It moves the focus
        // through the dialog manager, which also updates the default button, and being sent, it is
        // done before the key arrives.
        SendMessageW(GetParent(control), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
        PostKey(control, key);
    }

    // Clicks the middle of the row. A negative row stands for the empty area of the list.
    void RightClickRow(int listId, int row) override {
        HWND list = Item(listId);
        RECT bounds{};
        if (row >= 0) {
            // LVM_GETITEMRECT reads from the left field which part of the row is wanted, then
            // overwrites the whole rectangle.
            bounds.left = LVIR_BOUNDS;
            SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                         reinterpret_cast<LPARAM>(&bounds));
        } else {
            GetClientRect(list, &bounds);
            // Keeps only the lowest 10 pixels: a client area 200 high is clicked at 195. The rows
            // must not reach down that far.
            bounds.top = bounds.bottom - 10;
        }
        LPARAM at = MAKELPARAM((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
        PostMessageW(list, WM_RBUTTONDOWN, MK_RBUTTON, at);
        PostMessageW(list, WM_RBUTTONUP, 0, at);
        Sync();
    }

    void DoubleClickRow(int listId, int row) override {
        HWND list = Item(listId);
        RECT bounds{};
        bounds.left = LVIR_BOUNDS;
        SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&bounds));
        LPARAM at = MAKELPARAM((bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2);
        // The sequence the system delivers for a double click: the second press arrives as
        // WM_LBUTTONDBLCLK in place of another WM_LBUTTONDOWN.
        PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(list, WM_LBUTTONUP, 0, at);
        PostMessageW(list, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
        PostMessageW(list, WM_LBUTTONUP, 0, at);
        Sync();
    }

    // Idle means that the dialog is enabled, no popup is open and the queue has been worked
    // through. The state is checked again after Sync because a message handled meanwhile may have
    // opened a window. The waits inside the condition are not counted in timeoutMs.
    bool WaitUntilIdle(int timeoutMs) override {
        return WaitFor(timeoutMs, [&] {
            if (m_ended || !IsWindowEnabled(m_dialog) || Popup(Kind::Any)) {
                return false;
            }
            DWORD_PTR ignored;
            return Sync() &&
                   SendMessageTimeoutW(m_dialog, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored) != 0 &&
                   IsWindowEnabled(m_dialog) && !Popup(Kind::Any);
        });
    }

    // Waits for a message box, records what it shows and then presses the button with the id in
    // answer. Everything is read before the click, as the box is gone afterwards. Gives nullopt if
    // no box appears in time.
    std::optional<MessageBoxSeen> Answer(int answer, int timeoutMs) {
        HWND box = nullptr;
        if (!WaitFor(timeoutMs, [&] { return (box = Popup(Kind::MessageBox)) != nullptr; })) {
            return std::nullopt;
        }
        // Modal to the window it was raised over (the About box or the fleet window when one
        // is open, else the upgrade dialog), which it disables meanwhile; the upgrade dialog is
        // disabled either way.
        HWND over = Popup(Kind::About);
        if (over == nullptr) {
            over = Popup(Kind::Fleet);
        }
        if (over == nullptr) {
            over = m_dialog;
        }
        EXPECT_EQ(GetWindow(box, GW_OWNER), over);
        EXPECT_FALSE(IsWindowEnabled(over));
        EXPECT_FALSE(IsWindowEnabled(m_dialog));
        // The reply has DC_HASDEFID in its high word and the default button's id in the low word.
        // The last field below is thus true only when Yes is the default, and false for a box that
        // has just OK.
        const LRESULT defaultId = SendMessageW(box, DM_GETDEFID, 0, 0);
        MessageBoxSeen seen{"", TextOf(box), false,
                            HIWORD(defaultId) == DC_HASDEFID && LOWORD(defaultId) == IDYES};
        HICON exclamation = LoadIconW(nullptr, IDI_EXCLAMATION);
        ForEachChild(box, [&](HWND c) {
            if (ClassOf(c) != L"Static") {
                return;
            }
            if ((GetWindowLongW(c, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                // System icons are shared, so equal handles mean the same icon.
                seen.exclamation =
                    reinterpret_cast<HICON>(SendMessageW(c, STM_GETICON, 0, 0)) == exclamation;
            } else if (seen.text.empty()) {
                // The first static control with text is taken as the message; later ones are
                // ignored.
                seen.text = TextOf(c);
            }
        });
        PostMessageW(GetDlgItem(box, answer), BM_CLICK, 0, 0);
        // Wait for the box to go, or the next search for a message box could find this one again.
        WaitFor(5000, [&] { return !IsWindow(box); });
        return seen;
    }

    std::optional<MessageBoxSeen> TakeMessageBox(int timeoutMs) override {
        return Answer(IDOK, timeoutMs);
    }

    std::optional<MessageBoxSeen> AnswerQuestion(bool yes, int timeoutMs) override {
        return Answer(yes ? IDYES : IDNO, timeoutMs);
    }

    // Lists the open menu's items and then chooses the one with the given command. With command 0,
    // or one the menu lacks, it closes the menu by Escape. Gives nullopt if no menu appears in
    // time.
    std::optional<std::vector<MenuItemSeen>> TakePopupMenu(unsigned command,
                                                           int timeoutMs) override {
        HWND window = nullptr;
        if (!WaitFor(timeoutMs, [&] { return (window = PopupMenuWindow()) != nullptr; })) {
            return std::nullopt;
        }
        HMENU menu = reinterpret_cast<HMENU>(SendMessageW(window, MN_GETHMENU, 0, 0));
        std::vector<MenuItemSeen> items;
        int chosen = -1;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
            wchar_t text[256] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
            // The second value tells whether the item can be chosen; either of the two flags makes
            // it false.
            items.push_back({Narrow(text), (state & (MF_GRAYED | MF_DISABLED)) == 0});
            if (command != 0 && GetMenuItemID(menu, i) == command) {
                chosen = i;
            }
        }
        // Down to the item (a menu opened by the mouse has none highlighted), then Enter; or
        // Escape. Disabled items may be skipped on the way, which ends on the same item.
        std::vector<WPARAM> keys(chosen >= 0 ? static_cast<size_t>(chosen) + 1 : 0, VK_DOWN);
        keys.push_back(chosen >= 0 ? VK_RETURN : VK_ESCAPE);
        for (WPARAM key : keys) {
            PostMessageW(window, WM_KEYDOWN, key, 1);
            // Bits 30 and 31 mark a key that was down and is now released; the 1 is the repeat
            // count.
            PostMessageW(window, WM_KEYUP, key, static_cast<LPARAM>(1 | (3u << 30)));
        }
        WaitFor(5000, [&] { return !IsWindowVisible(window); });
        Sync();
        return items;
    }

    // Waits for the window to appear when open is true and to disappear when it is false.
    bool WaitForFleetWindow(bool open, int timeoutMs) override {
        return WaitFor(timeoutMs, [&] { return (Popup(Kind::Fleet) != nullptr) == open; });
    }

    void CloseFleetWindow() override {
        if (HWND fleet = Popup(Kind::Fleet)) {
            PostMessageW(fleet, WM_SYSCOMMAND, SC_CLOSE, 0);
            Sync();
        }
    }

    // WM_NULL does nothing, but it is answered only when the window's thread gets round to its
    // messages. A thread busy for longer than withinMs therefore gives false, as does a fleet
    // window that is not open.
    bool Answers(Window window, int withinMs) override {
        HWND target = window == Window::FleetWindow ? Popup(Kind::Fleet) : m_dialog;
        DWORD_PTR ignored;
        return target && SendMessageTimeoutW(target, WM_NULL, 0, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                                             static_cast<UINT>(withinMs), &ignored) != 0;
    }

    // Types the path and confirms, or cancels if the path is empty. The result is true only once
    // the chooser has closed, so one that stays open for 10 seconds counts as a failure.
    bool AnswerFileChooser(const std::string& path, int timeoutMs) override {
        HWND chooser = nullptr;
        if (!WaitFor(timeoutMs, [&] { return (chooser = Popup(Kind::FileChooser)) != nullptr; })) {
            return false;
        }
        if (path.empty()) {
            PostMessageW(chooser, WM_COMMAND, IDCANCEL, 0);
        } else {
            // The text is sent and so in place before the posted OK is handled.
            SetWindowTextW(FileNameField(chooser), Widen(path).c_str());
            PostMessageW(chooser, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(chooser, IDOK)));
        }
        return WaitFor(10000, [&] { return !IsWindow(chooser); });
    }

    // The box's caption comes first, then the text of each direct child, empty ones included. The
    // box stays open.
    std::optional<std::vector<std::string>> AboutBoxTexts(int timeoutMs) override {
        HWND about = nullptr;
        if (!WaitFor(timeoutMs, [&] { return (about = Popup(Kind::About)) != nullptr; })) {
            return std::nullopt;
        }
        std::vector<std::string> texts{TextOf(about)};
        ForEachChild(about, [&](HWND c) { texts.push_back(TextOf(c)); });
        return texts;
    }

    void PressKeyInAboutBox(Key key) override {
        if (HWND about = Popup(Kind::About)) {
            GUITHREADINFO info{};
            info.cbSize = sizeof info;
            // GetFocus would see only the calling thread's focus, so the program's thread is asked
            // by id. If that fails the structure stays zero and the key goes to the box itself.
            GetGUIThreadInfo(m_uiThread, &info);
            PostKey(info.hwndFocus && IsChild(about, info.hwndFocus) ? info.hwndFocus : about, key);
        }
    }

    std::string Text(int controlId) override { return TextOf(Item(controlId)); }

    // Gives 0 when nothing has the focus or when it lies outside the upgrade dialog, for example
    // in the fleet window.
    int FocusedControlId() override {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(m_uiThread, &info) || !info.hwndFocus ||
            !IsChild(m_dialog, info.hwndFocus)) {
            return 0;
        }
        return GetDlgCtrlID(info.hwndFocus);
    }

    bool WholeTextSelected(int editId) override {
        HWND edit = Item(editId);
        DWORD start = 0, end = 0;
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start),
                     reinterpret_cast<LPARAM>(&end));
        // An empty field counts as wholly selected, since start, end and length are all 0.
        return start == 0 && end == static_cast<DWORD>(GetWindowTextLengthW(edit));
    }

    std::vector<unsigned> RowMarks(int listId) override {
        // The back end's small image list holds these icons in this order.
        constexpr unsigned kMarks[] = {MB_ICONHAND, MB_ICONEXCLAMATION, MB_ICONASTERISK};
        HWND list = Item(listId);
        const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        std::vector<unsigned> marks;
        for (int r = 0; r < count; ++r) {
            LVITEMW item{};
            item.mask = LVIF_IMAGE;
            item.iItem = r;
            SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
            // The image index is the position in kMarks; a row with an index outside 0 to 2 is
            // reported as 0.
            marks.push_back(item.iImage >= 0 && item.iImage < 3 ? kMarks[item.iImage] : 0);
        }
        return marks;
    }

    // Only rows that fit completely are counted per page. With top row 5 and 10 rows per page,
    // rows 5 to 14 are in view, and a row 15 cut off at the bottom is not.
    bool RowInView(int listId, int row) override {
        HWND list = Item(listId);
        const int top = static_cast<int>(SendMessageW(list, LVM_GETTOPINDEX, 0, 0));
        const int rows = static_cast<int>(SendMessageW(list, LVM_GETCOUNTPERPAGE, 0, 0));
        return row >= top && row < top + rows;
    }

    std::vector<std::vector<std::string>> Rows(int listId) override {
        HWND list = Item(listId);
        // The number of columns is asked of the header control, which has one item for each
        // column.
        HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
        int columns = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
        int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
        std::vector<std::vector<std::string>> rows;
        for (int r = 0; r < count; ++r) {
            std::vector<std::string> row;
            for (int c = 0; c < columns; ++c) {
                wchar_t text[256] = {};
                LVITEMW item{};
                // Subitem 0 is the row's own text in the first column. Cells are cut at 255
                // characters.
                item.iSubItem = c;
                item.pszText = text;
                item.cchTextMax = 256;
                SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(r),
                             reinterpret_cast<LPARAM>(&item));
                row.push_back(Narrow(text));
            }
            rows.push_back(row);
        }
        return rows;
    }

    std::vector<int> SelectedRows(int listId) override {
        std::vector<int> rows;
        HWND list = Item(listId);
        // The search begins after the row passed in, so -1 includes row 0. With rows 1 and 4
        // selected, the calls pass -1, 1 and 4 and return 1, 4 and -1, which ends the loop.
        for (int row = -1;
             (row = static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(row),
                                                  LVNI_SELECTED))) >= 0;) {
            rows.push_back(row);
        }
        return rows;
    }

    bool Enabled(int controlId) override { return IsWindowEnabled(Item(controlId)) != FALSE; }

    std::vector<std::string> SystemMenuItems() override {
        // FALSE asks for the window's current menu; TRUE would reset it to the system's default
        // and lose added items.
        HMENU menu = GetSystemMenu(m_dialog, FALSE);
        std::vector<std::string> items;
        for (int i = 0; i < GetMenuItemCount(menu); ++i) {
            if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) {
                items.push_back("-");
                continue;
            }
            wchar_t text[256] = {};
            GetMenuStringW(menu, static_cast<UINT>(i), text, 256, MF_BYPOSITION);
            items.push_back(Narrow(text));
        }
        return items;
    }

    void ChooseSystemMenuItem(unsigned command) override {
        PostMessageW(m_dialog, WM_SYSCOMMAND, command, 0);
        Sync();
    }

private:
    enum class Kind { Any, MessageBox, FileChooser, About, Fleet };

    // A control of the upgrade dialog, else of the fleet window.
    HWND Item(int id) const {
        // The upgrade dialog is searched first, so an id used in both windows means its control.
        // The result is null if neither has the id.
        HWND item = GetDlgItem(m_dialog, id);
        HWND fleet = item ? nullptr : Popup(Kind::Fleet);
        return item ? item : GetDlgItem(fleet, id);
    }

    // The popup menu of the program's thread on the screen, if any.
    HWND PopupMenuWindow() const {
        // A callback without captures is needed here, so the result travels through the LPARAM.
        // Returning FALSE ends the enumeration at the first match.
        HWND found = nullptr;
        EnumWindows(
            [](HWND w, LPARAM out) -> BOOL {
                if (IsWindowVisible(w) && ClassOf(w) == L"#32768") {
                    *reinterpret_cast<HWND*>(out) = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }

    // The upgrade dialog: the dialog window of the program's thread holding the device list.
    HWND FindDialog() const {
        HWND found = nullptr;
        EnumThreadWindows(
            m_uiThread,
            [](HWND w, LPARAM out) -> BOOL {
                // Visibility is part of the test so that a scenario does not start on a dialog
                // still being set up.
                if (IsWindowVisible(w) && ClassOf(w) == L"#32770" && GetDlgItem(w, kListId)) {
                    *reinterpret_cast<HWND*>(out) = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&found));
        return found;
    }

    // Gives the first of the two ids that exists. Popup also uses it to recognise a chooser, so a
    // null result means that the window is something else.
    static HWND FileNameField(HWND chooser) {
        for (int id : kFileNameIds) {
            if (HWND field = GetDlgItem(chooser, id)) {
                return field;
            }
        }
        return nullptr;
    }

    // A visible dialog window of the program other than the upgrade dialog.
    HWND Popup(Kind kind) const {
        // The callback cannot capture, so the driver, the kind wanted and the result are passed to
        // it in one structure.
        struct Search {
            const Win32Driver* self;
            Kind kind;
            HWND found;
        } search{this, kind, nullptr};
        EnumThreadWindows(
            m_uiThread,
            [](HWND w, LPARAM p) -> BOOL {
                auto* s = reinterpret_cast<Search*>(p);
                if (w == s->self->m_dialog || !IsWindowVisible(w) || ClassOf(w) != L"#32770") {
                    return TRUE;
                }
                bool chooser = FileNameField(w) != nullptr;
                // rfind from position 0 tests the beginning only: a caption of About Quarix
                // matches, one with About further on does not.
                bool about = !chooser && TextOf(w).rfind("About ", 0) == 0;
                bool fleet = GetDlgItem(w, kFleetListId) != nullptr;
                // A message box has no mark of its own here and is whatever remains when the other
                // three kinds are ruled out. A new kind of dialog must be excluded in the same
                // way, or it will be taken for a message box.
                bool matches = s->kind == Kind::Any || (s->kind == Kind::FileChooser && chooser) ||
                               (s->kind == Kind::About && about) ||
                               (s->kind == Kind::Fleet && fleet) ||
                               (s->kind == Kind::MessageBox && !chooser && !about && !fleet);
                if (matches) {
                    s->found = w;
                    return FALSE;
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // F1, Shift+F10 and the menu key are injected as real input, while Enter and Escape are posted
    // straight to the target.
    void PostKey(HWND target, Key key) {
        if (key == Key::F1 || key == Key::ShiftF10 || key == Key::MenuKey) {
            // The system makes WM_HELP and WM_CONTEXTMENU of these keys only for keyboard input
            // (which also carries Shift's state), not for posted messages.
            SetForegroundWindow(GetAncestor(target, GA_ROOT));
            std::vector<WORD> down = key == Key::F1         ? std::vector<WORD>{VK_F1}
                                     : key == Key::ShiftF10 ? std::vector<WORD>{VK_SHIFT, VK_F10}
                                                            : std::vector<WORD>{VK_APPS};
            std::vector<INPUT> keys;
            for (WORD vk : down) {
                INPUT press{};
                press.type = INPUT_KEYBOARD;
                press.ki.wVk = vk;
                keys.push_back(press);
            }
            // Keys are released in reverse order, so Shift is still held when F10 goes up.
            for (auto vk = down.rbegin(); vk != down.rend(); ++vk) {
                INPUT release{};
                release.type = INPUT_KEYBOARD;
                release.ki.wVk = *vk;
                release.ki.dwFlags = KEYEVENTF_KEYUP;
                keys.push_back(release);
            }
            SendInput(static_cast<UINT>(keys.size()), keys.data(), sizeof(INPUT));
            Sync();
            return;
        }
        // Whatever is not Enter is sent as Escape, so a new Key value needs its own case.
        WPARAM vk = key == Key::Enter ? VK_RETURN : VK_ESCAPE;
        UINT scan = MapVirtualKeyW(static_cast<UINT>(vk), MAPVK_VK_TO_VSC);
        // The scan code goes in bits 16 to 23 above the repeat count. Enter, with scan code 0x1C,
        // gives 0x001C0001 for the press and 0xC01C0001 for the release.
        PostMessageW(target, WM_KEYDOWN, vk, static_cast<LPARAM>(1 | (scan << 16)));
        PostMessageW(target, WM_KEYUP, vk, static_cast<LPARAM>(1 | (scan << 16) | (3u << 30)));
        Sync();
    }

    // Returns once the program's thread has taken every message posted so far (it may be inside
    // a modal window a command opened).
    bool Sync() {
        WPARAM seq = ++m_sequence;
        PostMessageW(m_marker, kMarker, seq, 0);
        // A later number also proves that this one was handled. The wait ends as well when the
        // program has ended, so a true result does not mean it is still running.
        return WaitFor(120000, [&] { return g_markerSeen.load() >= seq || m_ended.load(); });
    }

    // Closes one window in each round, ten at most. Message boxes go first, because the window
    // below one is disabled until it is answered.
    void CloseWhatIsOpen() {
        for (int i = 0; i < 10 && !m_ended; ++i) {
            HWND popup = Popup(Kind::MessageBox);
            const bool box = popup != nullptr;
            popup = box ? popup : Popup(Kind::Any);
            if (popup) {
                // A question is answered Yes: a fleet still running is to stop.
                PostMessageW(popup, WM_COMMAND,
                             !box                       ? IDCANCEL
                             : GetDlgItem(popup, IDYES) ? IDYES
                                                        : IDOK,
                             0);
                // A popup still open after this wait is found again and takes up another round.
                WaitFor(5000, [&] { return !IsWindow(popup); });
                continue;
            }
            PostMessageW(m_dialog, WM_COMMAND, IDCANCEL, 0);
            // If cancelling raised a question, this wait runs out and the next round answers it.
            if (WaitProgramEnded(10000)) {
                return;
            }
        }
        if (!m_ended) {
            ADD_FAILURE() << "the program did not end";
        }
    }

    DWORD m_uiThread = 0;
    // Set and used on the scenario thread; Run only clears it before that thread exists.
    HWND m_dialog = nullptr;
    HWND m_marker = nullptr;
    std::atomic<bool> m_ended{false};
    // Never reset, like g_markerSeen. Starting again from 0 would make Sync return at once, as the
    // number seen in an earlier Run would already be higher.
    std::atomic<WPARAM> m_sequence{0};
};

} // namespace

// Built on the first call and kept for all tests, so the window class is registered only once.
Driver& TheDriver() {
    static Win32Driver driver;
    return driver;
}

} // namespace ui_test
