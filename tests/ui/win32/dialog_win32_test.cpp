// What only the Win32 windows show: window styles, input limits, the list view's setup, the
// icons, the dialog's placement and the file chooser's filter.
#include "res/resource.h"
#include "tests/ui/driver.h"

#include <windows.h>

#include <commctrl.h>
#include <dlgs.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace ui_test {
namespace {

// Checks properties of the live upgrade dialog that only raw Win32 calls can read. Each test
// passes a lambda to the driver's Run, which starts the program on the test's thread and calls the
// lambda on a second one once the dialog is visible. The lambda finds the dialog again by class
// and title, then questions it and its controls with sent messages, so the answers come from the
// program's own thread.
HWND UpgradeDialog() {
    return FindWindowW(L"#32770", L"Quarix");
}

TEST(Win32Dialog, IsAMinimisableFixedSizeAppWindowCentredOnTheWorkArea) {
    TheDriver().Run([] {
        HWND dialog = UpgradeDialog();
        ASSERT_NE(dialog, nullptr);
        LONG style = GetWindowLongW(dialog, GWL_STYLE);
        EXPECT_TRUE(style & WS_MINIMIZEBOX);
        EXPECT_FALSE(style & WS_MAXIMIZEBOX);
        EXPECT_FALSE(style & WS_THICKFRAME);
        EXPECT_TRUE(GetWindowLongW(dialog, GWL_EXSTYLE) & WS_EX_APPWINDOW);

        RECT window, area;
        GetWindowRect(dialog, &window);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        // Adding both edges gives twice the centre, so a difference of 2 allows one pixel of
        // error. A window from 100 to 501 in an area from 0 to 600 gives 601 against 600, which
        // passes.
        EXPECT_LE(std::abs((window.left + window.right) - (area.left + area.right)), 2);
        EXPECT_LE(std::abs((window.top + window.bottom) - (area.top + area.bottom)), 2);
    });
}

TEST(Win32Dialog, TextFieldsTakeNoMoreThanTheirLimits) {
    TheDriver().Run([] {
        HWND dialog = UpgradeDialog();
        EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_FIRMWARE, EM_GETLIMITTEXT, 0, 0), 256);
        EXPECT_EQ(SendDlgItemMessageW(dialog, IDC_DEVICE_IP, EM_GETLIMITTEXT, 0, 0), 32);
    });
}

TEST(Win32Dialog, DeviceListIsAGridOfThreeColumns) {
    TheDriver().Run([] {
        HWND list = GetDlgItem(UpgradeDialog(), IDC_DEVICE_LIST);
        EXPECT_EQ(SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0),
                  LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT);
        const wchar_t* headings[] = {L"Sequence", L"IP Address", L"Port"};
        const int widths[] = {80, 260, 188};
        for (int i = 0; i < 3; ++i) {
            wchar_t text[64] = {};
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
            column.pszText = text;
            column.cchTextMax = 64;
            ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, i, reinterpret_cast<LPARAM>(&column)));
            EXPECT_STREQ(text, headings[i]);
            EXPECT_EQ(column.cx, widths[i]);
            if (i > 0) { // the first column of a list view is always left-aligned
                EXPECT_EQ(column.fmt & LVCFMT_JUSTIFYMASK, LVCFMT_CENTER);
            }
        }
    });
}

TEST(Win32Dialog, ShowsAndDragsTheApplicationIcon) {
    TheDriver().Run([] {
        HWND dialog = UpgradeDialog();
        // LoadIconW returns the same shared handle for an icon already loaded, so the three checks
        // below can compare handles instead of pixels.
        HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_APP));
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_BIG, 0)), icon);
        EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog, WM_GETICON, ICON_SMALL, 0)), icon);
        EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(dialog, WM_QUERYDRAGICON, 0, 0)), icon);
    });
}

TEST(Win32Dialog, TheFileChooserOffersAllFiles) {
    TheDriver().Run([] {
        TheDriver().Click(IDC_SELECT);
        HWND chooser = nullptr;
        // The chooser opens some time after the click, so this looks for it up to 1000 times, 10
        // ms apart, and stops at the first match.
        for (int i = 0; i < 1000 && !chooser; ++i) {
            EnumWindows(
                [](HWND w, LPARAM out) -> BOOL {
                    if (IsWindowVisible(w) && GetDlgItem(w, cmb1) && GetDlgItem(w, IDOK)) {
                        *reinterpret_cast<HWND*>(out) = w;
                        return FALSE;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&chooser));
            Sleep(10);
        }
        ASSERT_NE(chooser, nullptr);
        // EnumWindows goes through the windows of every process; the owner shows that this chooser
        // belongs to the dialog.
        EXPECT_EQ(GetWindow(chooser, GW_OWNER), UpgradeDialog());
        wchar_t filter[64] = {};
        GetDlgItemTextW(chooser, cmb1, filter, 64);
        EXPECT_STREQ(filter, L"All Files(*.*)");
        // An empty path cancels the chooser, which must be gone before the scenario ends.
        EXPECT_TRUE(TheDriver().AnswerFileChooser("", 5000));
    });
}

} // namespace
} // namespace ui_test
