// Message maps: which handler an event reaches, base-class maps, the platform default, and
// commands that go on to the application.
#include "tests/toolkit/fake_backend.h"
#include "tests/toolkit/test_resources.h"
#include "toolkit/toolkit.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

// The low four bits are clear, so the value survives the 0xFFF0 mask in OnSysCommand.
constexpr UINT kOwnSysCommand = 0x0010;
constexpr UINT kCloseSysCommand = 0xF060;

// Writes each handler call with its arguments into calls, so one comparison checks which handlers
// ran, in what order and with what.
class HandlersDialog : public CDialog {
public:
    HandlersDialog() : CDialog(kFormTemplate) {}

    std::vector<std::string> calls;

protected:
    void OnGo() { calls.push_back("go"); }
    void OnDblclkName(NMHDR* header, LRESULT* result) {
        // Adds the control's id from the header to show that it is filled in from the event.
        calls.push_back("dblclk " + std::to_string(header->idFrom));
        *result = 7;
    }
    void OnSysCommand(UINT id, LPARAM param) {
        // The low four bits of a system command are for the system's own use and must be masked
        // off: 0x0013 & 0xFFF0 is 0x0010.
        if ((id & 0xFFF0) == kOwnSysCommand) {
            calls.push_back("own " + std::to_string(param));
        } else {
            // The base handler passes the command to the platform, which makes the event count as
            // not handled.
            CDialog::OnSysCommand(id, param);
        }
    }
    void OnDestroy() {
        calls.push_back("destroy");
        CDialog::OnDestroy();
    }
    void OnTimer(UINT_PTR id) { calls.push_back("timer " + std::to_string(id)); }
    void OnContextMenu(CWnd* window, CPoint point) {
        // Compares handles, not CWnd pointers, since two CWnd objects may stand for one window.
        const bool fromName = window->GetSafeHwnd() == GetDlgItem(kIdName)->GetSafeHwnd();
        calls.push_back(std::string("menu ") + (fromName ? "name " : "other ") +
                        std::to_string(point.x) + " " + std::to_string(point.y));
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(HandlersDialog, CDialog)
ON_BN_CLICKED(kIdGo, OnGo)
ON_NOTIFY(NM_DBLCLK, kIdName, OnDblclkName)
ON_WM_SYSCOMMAND()
ON_WM_DESTROY()
ON_WM_TIMER()
ON_WM_CONTEXTMENU()
END_MESSAGE_MAP()

// Handlers that route a second event to their own window meanwhile, as a message box or an
// immediate repaint inside a handler does.
class NestingDialog : public CDialog {
public:
    NestingDialog() : CDialog(kFormTemplate) {}

    // Starts as true, so a false afterwards proves that the nested event really ran.
    bool nestedHandled = true;

protected:
    // Handled here, while the event nested in it is left to the platform.
    void OnGo() { nestedHandled = Nest(backend::EventKind::SysCommand, kCloseSysCommand); }
    // Left to the platform, while the event nested after that choice has no handler at all.
    void OnSysCommand(UINT id, LPARAM param) {
        // The choice of the platform default comes first, so that the nested event below has the
        // chance to disturb it.
        CDialog::OnSysCommand(id, param);
        // Only the test's own command nests, so the close command sent from OnGo goes no deeper.
        if (id == kOwnSysCommand) {
            nestedHandled = Nest(backend::EventKind::Paint, 0);
        }
    }

private:
    // Sends a second event to the same window while the first is still in its handler. m_hWnd is
    // the fake's Dialog pointer, so it is good only while the dialog is shown.
    bool Nest(backend::EventKind kind, int id) {
        return static_cast<fake::Dialog*>(m_hWnd)->Send(kind, id);
    }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(NestingDialog, CDialog)
ON_BN_CLICKED(kIdGo, OnGo)
ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

class MessageMapTest : public ::testing::Test {
protected:
    void SetUp() override { fake::Reset(); }
    void TearDown() override { fake::Reset(); }
};

TEST_F(MessageMapTest, EventsReachTheHandlerOfTheirIdAndCode) {
    HandlersDialog dialog;
    fake::SetOperator([](fake::Dialog& d) {
        EXPECT_TRUE(d.Send(backend::EventKind::Command, kIdGo, BN_CLICKED));
        // Same control, other code: an entry matches only when both id and code do.
        EXPECT_FALSE(d.Send(backend::EventKind::Command, kIdGo, 1)) << "another notification";
        EXPECT_FALSE(d.Send(backend::EventKind::Command, kIdName, BN_CLICKED)) << "another control";
        // Built by hand because Send returns only whether the event was handled, and the handler's
        // result is wanted too.
        backend::Event notify{backend::EventKind::Notify};
        notify.id = kIdName;
        notify.code = NM_DBLCLK;
        EXPECT_TRUE(d.events->HandleEvent(notify));
        // The 7 that OnDblclkName wrote through its LRESULT pointer has come back in the event.
        EXPECT_EQ(notify.result, 7);
        EXPECT_FALSE(d.Send(backend::EventKind::Paint)) << "no handler: platform default";
    });
    dialog.DoModal();
    // The three refused events left no trace, and \"destroy\" comes from the event the fake sends
    // once the operator is done.
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"go", "dblclk 11", "destroy"}));
}

TEST_F(MessageMapTest, AHandlerCanLeaveTheEventToThePlatform) {
    HandlersDialog dialog;
    fake::SetOperator([](fake::Dialog& d) {
        // The 3 in the low bits must not keep the command from its handler; 42 arrives as param.
        EXPECT_TRUE(d.Send(backend::EventKind::SysCommand, kOwnSysCommand | 3, 0, 42));
        EXPECT_FALSE(d.Send(backend::EventKind::SysCommand, kCloseSysCommand));
    });
    dialog.DoModal();
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"own 42", "destroy"}));
}

// Tries both directions. First the outer event is handled and the nested one left to the platform;
// then the outer one is left to the platform and the nested one has no handler. If the two shared
// one flag, the nested event would overwrite the outer answer in one case or the other.
TEST_F(MessageMapTest, EachNestedEventKeepsItsOwnChoiceOfThePlatformDefault) {
    NestingDialog dialog;
    fake::SetOperator([&dialog](fake::Dialog& d) {
        EXPECT_TRUE(d.Send(backend::EventKind::Command, kIdGo, BN_CLICKED));
        EXPECT_FALSE(dialog.nestedHandled);
        // Set back to true so that the second half cannot pass on the first half's false.
        dialog.nestedHandled = true;
        EXPECT_FALSE(d.Send(backend::EventKind::SysCommand, kOwnSysCommand));
        EXPECT_FALSE(dialog.nestedHandled);
    });
    dialog.DoModal();
}

// A timer's id, and the window and screen point of a menu request (signed: a second monitor
// left of the first has negative x; the keys give -1, -1), as Win32 packs them.
TEST_F(MessageMapTest, TimersAndMenuRequestsReachTheirHandlersWithTheirArguments) {
    HandlersDialog dialog;
    fake::SetOperator([](fake::Dialog& d) {
        EXPECT_TRUE(d.Send(backend::EventKind::Timer, 5));
        for (auto [window, x, y] :
             {std::tuple{d.Find(kIdName), 300, 20}, std::tuple{d.Find(kIdName), -1, -1},
              std::tuple{d.Find(kIdGo), -1200, 7}}) {
            backend::Event menu{backend::EventKind::ContextMenu};
            menu.window = window;
            // Packs y into the high and x into the low 16 bits. The masks keep a negative x from
            // spilling into y: -1200 is 0xFB50 in 16 bits, so with y = 7 the value is 0x0007FB50,
            // and the handler must widen 0xFB50 back to -1200.
            menu.param = static_cast<intptr_t>((static_cast<uint32_t>(y) & 0xFFFF) << 16 |
                                               (static_cast<uint32_t>(x) & 0xFFFF));
            EXPECT_TRUE(d.events->HandleEvent(menu));
        }
    });
    dialog.DoModal();
    // The negative coordinates come out signed, not as 64336 or 65535, and the request from the
    // button is told apart from those of the name field.
    EXPECT_EQ(dialog.calls,
              (std::vector<std::string>{"timer 5", "menu name 300 20", "menu name -1 -1",
                                        "menu other -1200 7", "destroy"}));
}

// HandlersDialog has no entries for these two commands, so they are found in the map of its base
// class.
TEST_F(MessageMapTest, OkAndCancelReachTheBaseDialog) {
    HandlersDialog ok;
    fake::SetOperator(
        [](fake::Dialog& d) { EXPECT_TRUE(d.Send(backend::EventKind::Command, IDOK)); });
    // The fake's result is 0 until EndDialog sets it, so getting IDOK back shows that the base
    // handler ended the dialog with that value.
    EXPECT_EQ(ok.DoModal(), IDOK);

    HandlersDialog cancel;
    fake::SetOperator([](fake::Dialog& d) { d.Send(backend::EventKind::Command, IDCANCEL); });
    EXPECT_EQ(cancel.DoModal(), IDCANCEL);
}

// No map of the dialog takes ID_HELP, yet the event counts as handled because the application
// answers it, here with a message box.
TEST_F(MessageMapTest, UnhandledCommandsGoOnToTheApplication) {
    HandlersDialog dialog;
    fake::SetOperator(
        [](fake::Dialog& d) { EXPECT_TRUE(d.Send(backend::EventKind::Command, ID_HELP)); });
    dialog.DoModal();
    // ASSERT, because the next line indexes the list.
    ASSERT_EQ(fake::MessageBoxes().size(), 1u);
    EXPECT_EQ(fake::MessageBoxes()[0].text, "启动帮助失败。");
}

} // namespace
