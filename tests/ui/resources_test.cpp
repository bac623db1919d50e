// The resource script as the back ends without a resource compiler read it: the generated
// table carries the templates, strings and icon the dialogs are built from.
#include "resource.h"
#include "resource_table.h"
#include "window_styles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Compares the generated resource table with literal expectations. Dialogs, strings and the icon
// are looked up by id and checked against values spelled out here, so a change in the script or
// its conversion shows up as a mismatch. A Row is the expected form of one control, and
// ExpectControls walks the rows and the template in step. The tests share no state and can run in
// any order.
struct Row {
    int id;
    std::string className;
    std::string text;
    uint32_t styles; // beyond WS_CHILD | WS_VISIBLE
    int x, y, cx, cy;
};

// Matches by position, so the rows must stand in template order. The count is asserted first
// because the loop indexes dialog.controls by the rows' size. An ASSERT that fails here leaves
// only this helper, and the calling test goes on.
void ExpectControls(const DialogTemplate& dialog, const std::vector<Row>& rows) {
    ASSERT_EQ(dialog.controlCount, rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const ControlTemplate& c = dialog.controls[i];
        // Counts from 1: a mismatch at i = 0 is reported under "control 1".
        SCOPED_TRACE("control " + std::to_string(i + 1));
        EXPECT_EQ(c.id, rows[i].id);
        EXPECT_EQ(c.className, rows[i].className);
        EXPECT_EQ(c.text, rows[i].text);
        // Compares the whole style word, so a surplus bit fails just as a lacking one does. The
        // two bits common to every row are added here to keep the rows short.
        EXPECT_EQ(c.style, WS_CHILD | WS_VISIBLE | rows[i].styles);
        EXPECT_EQ(c.exStyle, 0u);
        // The outer parentheses keep the macro from taking the commas inside the braces as
        // argument separators.
        EXPECT_EQ((std::vector<int>{c.x, c.y, c.cx, c.cy}),
                  (std::vector<int>{rows[i].x, rows[i].y, rows[i].cx, rows[i].cy}));
    }
}

TEST(ResourceTable, IsInChinesePrc) {
    // A Windows language id holds the sublanguage above bit 10: 2 << 10 | 0x04 gives 0x0804.
    EXPECT_EQ(ApplicationResources().language, 0x0804);
}

TEST(ResourceTable, UpgradeDialogTemplate) {
    const DialogTemplate* d = FindDialogTemplate(IDD_UPGRADE);
    // Must be an ASSERT, since every following line dereferences d.
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->extended);
    EXPECT_EQ(d->style, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX |
                            DS_MODALFRAME | DS_SETFONT);
    EXPECT_EQ(d->exStyle, WS_EX_APPWINDOW);
    EXPECT_EQ((std::vector<int>{d->x, d->y, d->cx, d->cy}), (std::vector<int>{0, 0, 369, 319}));
    EXPECT_STREQ(d->caption, "Quarix");
    EXPECT_STREQ(d->fontName, "宋体");
    EXPECT_EQ(d->pointSize, 9);
    EXPECT_EQ(d->fontWeight, 0);
    EXPECT_FALSE(d->italic);
    EXPECT_EQ(d->charset, 1);

    // BS_PUSHBUTTON and SS_LEFT are both 0, so they name the kind of control without adding a bit
    // to the comparison.
    const uint32_t edit = WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL;
    const uint32_t button = WS_TABSTOP | BS_PUSHBUTTON;
    const uint32_t label = WS_GROUP | SS_LEFT;
    // The five labels share the id -1, so a control can be told apart only by its place in this
    // list.
    ExpectControls(*d,
                   {
                       {IDOK, "Button", "Upgrade", button, 320, 27, 42, 14},
                       {-1, "Static", "Device IP：", label, 7, 29, 45, 8},
                       {-1, "Static", "Port Boot：", label, 166, 29, 45, 8},
                       {IDC_PORT, "Edit", "", edit | ES_NUMBER, 221, 27, 97, 13},
                       {-1, "Static", "Firmware:", label, 7, 48, 37, 8},
                       {IDC_FIRMWARE, "Edit", "", edit, 56, 46, 263, 13},
                       {IDC_SELECT, "Button", "Select", button, 320, 46, 42, 14},
                       {IDC_STATUS, "Static", "", label, 7, 62, 312, 10},
                       {IDC_DEVICE_IP, "Edit", "", edit, 56, 27, 97, 13},
                       {IDC_DEVICE_LIST, "SysListView32", "List1",
                        WS_BORDER | WS_TABSTOP | LVS_REPORT | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER,
                        7, 76, 355, 236},
                       {-1, "Static", "Local IP：", label, 7, 9, 41, 8},
                       {IDC_SEARCH, "Button", "Search", button, 163, 7, 42, 14},
                       {IDC_LOCAL_IP, "ComboBox", "", WS_VSCROLL | WS_TABSTOP | CBS_DROPDOWNLIST,
                        56, 7, 97, 116},
                   });
}

TEST(ResourceTable, AboutBoxTemplate) {
    const DialogTemplate* d = FindDialogTemplate(IDD_ABOUT);
    ASSERT_NE(d, nullptr);
    // The older template form has no weight, italic or charset, which is why those are not
    // compared as they are for the upgrade dialog.
    EXPECT_FALSE(d->extended);
    EXPECT_EQ(d->style, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT);
    EXPECT_EQ((std::vector<int>{d->x, d->y, d->cx, d->cy}), (std::vector<int>{0, 0, 235, 55}));
    EXPECT_STREQ(d->caption, "About Quarix");
    EXPECT_STREQ(d->fontName, "宋体");
    EXPECT_EQ(d->pointSize, 9);
    // Guards the fixed indices 0 to 3 below.
    ASSERT_EQ(d->controlCount, 4u);
    // The icon control refers to its picture by resource id instead of carrying a text.
    EXPECT_EQ(d->controls[0].resourceId, IDI_APP);
    EXPECT_EQ(d->controls[0].style, WS_CHILD | WS_VISIBLE | SS_ICON);
    EXPECT_STREQ(d->controls[1].text, "Quarix V1.0");
    EXPECT_EQ(d->controls[1].style, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOPREFIX);
    // Any wording passes as long as there is some.
    EXPECT_GT(std::strlen(d->controls[2].text), 0u);
    EXPECT_EQ(d->controls[2].style, WS_CHILD | WS_VISIBLE | WS_GROUP);
    EXPECT_EQ(d->controls[3].id, IDOK);
    EXPECT_STREQ(d->controls[3].text, "OK");
    EXPECT_EQ(d->controls[3].style,
              WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON);
}

TEST(ResourceTable, Strings) {
    // The table keeps %1 and %2 as placeholders; the limits are put in when a prompt is shown.
    const std::vector<std::pair<int, std::string>> expected = {
        {IDS_ABOUT_MENU, "About Quarix(&A)..."},
        {61703, "启动帮助失败。"},
        {61704, "内部应用程序出错。"},
        {61712, "请键入一个整数。"},
        {61714, "“请填入一个在%1和%2之间的整数。”"},
        {61716, "“请填入不多于%1个的字符。”"},
    };
    // Catches a string added to the script but not listed here, which the loop alone would miss.
    EXPECT_EQ(ApplicationResources().stringCount, expected.size());
    for (const auto& [id, text] : expected) {
        const StringResource* s = FindStringResource(id);
        ASSERT_NE(s, nullptr) << id;
        EXPECT_EQ(s->text, text) << id;
    }
}

TEST(ResourceTable, IconHasTwoSixteenColourImages) {
    const IconResource* icon = FindIconResource(IDI_APP);
    ASSERT_NE(icon, nullptr);
    // The 6-byte header plus two directory entries of 16 bytes make 38, the least needed for the
    // reads below to stay inside the data.
    ASSERT_GE(icon->size, 6u + 2 * 16);
    const unsigned char* d = icon->data;
    // The fields are little-endian 16-bit numbers: the bytes 01 00 give 1. The shift binds tighter
    // than the bitwise or, so no parentheses are needed.
    EXPECT_EQ(d[2] | d[3] << 8, 1) << "an icon";
    ASSERT_EQ(d[4] | d[5] << 8, 2);
    for (int i = 0; i < 2; ++i) {
        // The entries start at offsets 6 and 22; the 32-pixel image must come first, the 16-pixel
        // one second.
        const unsigned char* entry = d + 6 + 16 * i;
        EXPECT_EQ(entry[0], i == 0 ? 32 : 16);
        EXPECT_EQ(entry[1], i == 0 ? 32 : 16);
        EXPECT_EQ(entry[2], 16) << "colours";
        // 4 bits per pixel agree with the 16 colours above, 2 to the power of 4.
        EXPECT_EQ(entry[6] | entry[7] << 8, 4) << "bits per pixel";
    }
}

} // namespace
