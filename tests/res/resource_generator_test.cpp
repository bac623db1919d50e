// The table generated from fixture.rc holds what each line of the script says, with the
// defaults the resource compiler applies where a line leaves something out.
#include "toolkit/resource_table.h"
#include "toolkit/win_types.h"
#include "toolkit/window_styles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/res/fixture_ids.h"

namespace {

// Puts position and size into one value, so that a single EXPECT_EQ compares all four numbers and
// a failure prints them together.
std::vector<int> Rect(int x, int y, int cx, int cy) {
    return {x, y, cx, cy};
}

// A language id keeps the primary language in its low 10 bits and the sublanguage above them:
// 0x0407 is 0x07 with sublanguage 1, as 1 << 10 is 0x0400.
TEST(ResourceGenerator, LanguageFromItsTwoParts) {
    EXPECT_EQ(ApplicationResources().language, 0x0407);
}

TEST(ResourceGenerator, ExtendedDialogWithEveryOption) {
    const DialogTemplate* d = FindDialogTemplate(IDD_FIXTURE_EX);
    // An ASSERT, since the lines below read through d: a null has to end the test here.
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->extended);
    EXPECT_EQ(d->style, WS_POPUP | WS_CAPTION | DS_SETFONT);
    EXPECT_EQ(d->exStyle, WS_EX_APPWINDOW);
    EXPECT_EQ(Rect(d->x, d->y, d->cx, d->cy), Rect(1, 2, 300, 200));
    EXPECT_STREQ(d->caption, "Fixture \"extended\"");
    EXPECT_STREQ(d->fontName, "宋体");
    EXPECT_EQ(d->pointSize, 10);
    EXPECT_EQ(d->fontWeight, 700);
    EXPECT_TRUE(d->italic);
    EXPECT_EQ(d->charset, 0x86);
}

// One row of what a control line must come to. The icon row has an empty text and IDI_FIXTURE as
// its resourceId; the other rows have resourceId 0.
struct ControlCase {
    // Names the row in a failure's trace; it is compared with nothing.
    const char* line;
    int id;
    const char* className;
    const char* text;
    int resourceId;
    uint32_t style;
    uint32_t exStyle;
    std::vector<int> rect;
};

// Every control gets WS_CHILD | WS_VISIBLE, as from the resource compiler.
const ControlCase kControls[] = {
    {"label", -1, "Static", "Text：", 0, WS_CHILD | WS_VISIBLE | SS_LEFT | WS_GROUP, 0,
     Rect(7, 8, 40, 9)},
    {"empty text, id from the header", IDC_FIXTURE_EDIT, "Edit", "", 0,
     WS_CHILD | WS_VISIBLE | ES_NUMBER | WS_BORDER | WS_TABSTOP, 0, Rect(50, 7, 90, 13)},
    {"joined text, id expression, extended style", IDC_FIXTURE_BUTTON, "Button", "Joined text", 0,
     WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON | WS_TABSTOP, 0x200, Rect(150, 7, 40, 14)},
    {"icon shown by id", -1, "Static", "", IDI_FIXTURE, WS_CHILD | WS_VISIBLE | SS_ICON, 0,
     Rect(7, 30, 20, 20)},
    {"text from a macro, numeric styles", 1003, "SysListView32", "from a macro", 0,
     WS_CHILD | WS_VISIBLE | 0x0009, 0, Rect(7, 60, 280, 130)},
};

TEST(ResourceGenerator, ControlLineOfEachKind) {
    const DialogTemplate* d = FindDialogTemplate(IDD_FIXTURE_EX);
    ASSERT_NE(d, nullptr);
    // Rows are matched by position, so kControls has to stay in the order of the dialog's
    // controls; this ASSERT also keeps kControls[i] within the array.
    ASSERT_EQ(d->controlCount, std::size(kControls));
    for (size_t i = 0; i < d->controlCount; ++i) {
        const ControlTemplate& c = d->controls[i];
        const ControlCase& expected = kControls[i];
        SCOPED_TRACE(expected.line);
        EXPECT_EQ(c.id, expected.id);
        EXPECT_STREQ(c.className, expected.className);
        EXPECT_STREQ(c.text, expected.text);
        EXPECT_EQ(c.resourceId, expected.resourceId);
        EXPECT_EQ(c.style, expected.style);
        EXPECT_EQ(c.exStyle, expected.exStyle);
        EXPECT_EQ(Rect(c.x, c.y, c.cx, c.cy), expected.rect);
    }
}

// A classic FONT line gives only a size and a typeface, so weight 0, no italic and charset 1
// (DEFAULT_CHARSET) are filled in, where the extended dialog above has 700, italic and 0x86.
TEST(ResourceGenerator, ClassicDialogTakesTheFontDefaults) {
    const DialogTemplate* d = FindDialogTemplate(IDD_FIXTURE_CLASSIC);
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->extended);
    EXPECT_EQ(d->style, WS_POPUP);
    EXPECT_EQ(d->exStyle, 0u);
    EXPECT_STREQ(d->caption, "Fixture classic");
    EXPECT_STREQ(d->fontName, "Tahoma");
    EXPECT_EQ(d->pointSize, 9);
    EXPECT_EQ(d->fontWeight, 0);
    EXPECT_FALSE(d->italic);
    EXPECT_EQ(d->charset, 1);
    ASSERT_EQ(d->controlCount, 1u);
    EXPECT_EQ(d->controls[0].id, IDOK);
    EXPECT_EQ(d->controls[0].style, WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON);
}

TEST(ResourceGenerator, StringTableInScriptOrderWithEscapes) {
    const ResourceTable& table = ApplicationResources();
    // As many entries as expected has below: the loop runs over expected and uses the same i for
    // table.strings.
    ASSERT_EQ(table.stringCount, 3u);
    const std::vector<std::pair<int, std::string>> expected = {
        {IDS_FIXTURE_FIRST, "Tab\tand \"quotes\""},
        {IDS_FIXTURE_SECOND, "“请键入一个整数。”"},
        {402, "from a macro"},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(table.strings[i].id, expected[i].first);
        EXPECT_EQ(table.strings[i].text, expected[i].second);
        // Compares addresses: a lookup by id has to give the table's own entry, not an equal one
        // elsewhere.
        ASSERT_EQ(FindStringResource(expected[i].first), &table.strings[i]);
    }
}

TEST(ResourceGenerator, IconIsTheFileByteForByte) {
    // The build's path, in UTF-8 whatever its letters: opened as such on Windows too.
    const std::string_view path = FIXTURE_ICON;
    std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                       std::ios::binary);
    // A file that did not open would read as no bytes, and the comparison below would then blame
    // the icon.
    ASSERT_TRUE(file);
    const std::string bytes{std::istreambuf_iterator<char>(file), {}};
    const IconResource* icon = FindIconResource(IDI_FIXTURE);
    ASSERT_NE(icon, nullptr);
    // Built from pointer and size, so that a zero byte does not end the string and a wrong size
    // fails too.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(icon->data), icon->size), bytes);
    EXPECT_EQ(ApplicationResources().iconCount, 1u);
}

// A menu's popups hold their items, nested as the script nests them.
TEST(ResourceGenerator, MenuWithNestedPopups) {
    const MenuTemplate* menu = FindMenuTemplate(IDR_FIXTURE_MENU);
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->itemCount, 2u);
    const MenuItemTemplate& popup = menu->items[0];
    EXPECT_STREQ(popup.text, "&Popup");
    EXPECT_EQ(popup.flags, MF_POPUP);
    ASSERT_EQ(popup.itemCount, 3u);
    EXPECT_STREQ(popup.items[0].text, "First item...");
    EXPECT_EQ(popup.items[0].id, IDM_FIXTURE_FIRST);
    EXPECT_EQ(popup.items[0].flags, 0u);
    EXPECT_EQ(popup.items[1].flags, MF_SEPARATOR);
    const MenuItemTemplate& nested = popup.items[2];
    // Index 2, as the separator takes an entry of its own between the first item and this popup.
    EXPECT_EQ(nested.flags, MF_POPUP);
    ASSERT_EQ(nested.itemCount, 1u);
    EXPECT_STREQ(nested.items[0].text, "Second");
    EXPECT_EQ(nested.items[0].id, IDM_FIXTURE_SECOND);
    EXPECT_EQ(nested.items[0].flags, MF_GRAYED);
    EXPECT_STREQ(menu->items[1].text, "Top");
    EXPECT_EQ(menu->items[1].id, 503);
    // An item that opens no popup has a null list, not a pointer to an empty one.
    EXPECT_EQ(menu->items[1].items, nullptr);
    EXPECT_EQ(ApplicationResources().menuCount, 1u);
}

TEST(ResourceGenerator, VersionBlockAndManifestAddNothing) {
    const ResourceTable& table = ApplicationResources();
    EXPECT_EQ(table.dialogCount, 2u);
    // 1 is the usual id of both a version block and a program's manifest: neither may turn up as a
    // dialog, and the count above stays at the fixture's two.
    EXPECT_EQ(FindDialogTemplate(1), nullptr);
}

} // namespace
