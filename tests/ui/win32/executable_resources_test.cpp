// The resources inside the built Quarix.exe, as Windows and its resource tools read them: the
// dialog templates and menus must equal the generated table the other back ends build from, and
// the strings, icon, version block and manifest must be there in Chinese (PRC).
#include "res/resource.h"
#include "toolkit/resource_table.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Opens the built executable as a data file and compares its resources with the table linked into
// the test. Dialog and menu resources are raw bytes, which Reader walks field by field while the
// parse functions fill plain structures to compare with the table's entries. Strings and version
// values are fetched through the system's own functions, and the icon directory and manifest are
// checked directly in the mapped data. The fixture opens the file anew for each test, so pointers
// into it hold only until that test ends.
constexpr WORD kLanguage = MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED);

// Reads a template's fields in order.
class Reader {
public:
    // Reader knows no length, so callers must stop at the counts and end marks in the data. The
    // start is kept for AlignDword.
    explicit Reader(const BYTE* data) : m_at(data), m_start(data) {}
    WORD Word() {
        WORD w;
        // Copying the bytes puts no alignment demand on the address.
        memcpy(&w, m_at, 2);
        m_at += 2;
        return w;
    }
    DWORD Dword() {
        DWORD d;
        memcpy(&d, m_at, 4);
        m_at += 4;
        return d;
    }
    BYTE Byte() { return *m_at++; }
    std::wstring String() {
        std::wstring s;
        // The closing zero is consumed too, so an empty string takes up one word.
        for (WORD c; (c = Word()) != 0;) {
            s.push_back(static_cast<wchar_t>(c));
        }
        return s;
    }
    // A string or an ordinal (0xFFFF then the number).
    std::wstring StringOrOrdinal(int* ordinal) {
        WORD first;
        // Only looks at the word without moving on, since it is the string's first character
        // unless it is 0xFFFF. An absent menu or class is a single zero word and comes out as an
        // empty string with ordinal 0.
        memcpy(&first, m_at, 2);
        if (first == 0xFFFF) {
            Word();
            *ordinal = Word();
            return {};
        }
        *ordinal = 0;
        return String();
    }
    // Counts from the template's start and not from the memory address: offset 30 moves on to 32,
    // and 32 stays.
    void AlignDword() {
        while ((m_at - m_start) % 4) {
            ++m_at;
        }
    }

private:
    const BYTE* m_at;
    const BYTE* m_start;
};

// Predefined classes are stored as numbers, others by name. A number not listed here gives an
// empty name, which then fails the comparison with the table.
std::string ClassName(const std::wstring& name, int ordinal) {
    switch (ordinal) {
    case 0x80:
        return "Button";
    case 0x81:
        return "Edit";
    case 0x82:
        return "Static";
    case 0x85:
        return "ComboBox";
    default:
        return Narrow(name);
    }
}

struct Control {
    int id;
    std::string className;
    std::string text;
    // The number given in place of a text, as for an icon; 0 when the control has a text.
    int resourceId;
    DWORD style, exStyle;
    int x, y, cx, cy;
};

struct Dialog {
    bool extended;
    DWORD style, exStyle;
    int x, y, cx, cy;
    std::string caption, font;
    // Weight, italic and charset exist only in the extended format and stay 0 for a standard
    // template.
    int pointSize, weight, italic, charset;
    std::vector<Control> controls;
};

Dialog ParseDialog(const BYTE* data) {
    Reader r(data);
    Dialog d{};
    int ordinal = 0;
    // An extended template starts with the words 1 and 0xFFFF, a standard one directly with its
    // style. The test may have read one word or two, so the standard case starts over with a new
    // Reader.
    d.extended = r.Word() == 1 && r.Word() == 0xFFFF;
    if (!d.extended) {
        r = Reader(data);
    } else {
        r.Dword(); // help id
    }
    // The two formats store the styles in opposite order.
    if (d.extended) {
        d.exStyle = r.Dword();
        d.style = r.Dword();
    } else {
        d.style = r.Dword();
        d.exStyle = r.Dword();
    }
    int count = r.Word();
    // The cast to short restores the sign: 0xFFFF becomes -1 and not 65535.
    d.x = static_cast<short>(r.Word());
    d.y = static_cast<short>(r.Word());
    d.cx = static_cast<short>(r.Word());
    d.cy = static_cast<short>(r.Word());
    r.StringOrOrdinal(&ordinal); // menu
    r.StringOrOrdinal(&ordinal); // class
    d.caption = Narrow(r.String());
    // Size and font name are read in any case, so each template must specify a font.
    d.pointSize = r.Word();
    if (d.extended) {
        d.weight = r.Word();
        d.italic = r.Byte();
        d.charset = r.Byte();
    }
    d.font = Narrow(r.String());
    for (int i = 0; i < count; ++i) {
        // Every control starts on a four-byte boundary, while the strings before it may end on any
        // word.
        r.AlignDword();
        Control c{};
        if (d.extended) {
            r.Dword(); // help id
            c.exStyle = r.Dword();
            c.style = r.Dword();
        } else {
            c.style = r.Dword();
            c.exStyle = r.Dword();
        }
        c.x = static_cast<short>(r.Word());
        c.y = static_cast<short>(r.Word());
        c.cx = static_cast<short>(r.Word());
        c.cy = static_cast<short>(r.Word());
        // The id has 32 bits in the extended format and 16 in the standard one. Through the sign
        // extension an id of -1 reads as -1 in both.
        c.id = d.extended ? static_cast<int>(r.Dword()) : static_cast<short>(r.Word());
        std::wstring cls = r.StringOrOrdinal(&ordinal);
        c.className = ClassName(cls, ordinal);
        c.text = Narrow(r.StringOrOrdinal(&c.resourceId));
        WORD extra = r.Word();
        // Creation data is stepped over and not compared, so that the next control is read from
        // the right place.
        for (WORD b = 0; b < extra; ++b) {
            r.Byte();
        }
        d.controls.push_back(c);
    }
    return d;
}

// One item of a menu resource, as the table describes it.
struct MenuItem {
    std::string text;
    int id;
    DWORD flags; // MF_POPUP, MF_SEPARATOR, MF_GRAYED; MF_END is left out
    std::vector<MenuItem> items;
    bool operator==(const MenuItem&) const = default;
};

// The items of one level of a standard menu template, up to the one marked MF_END.
std::vector<MenuItem> ParseMenuItems(Reader& r) {
    std::vector<MenuItem> items;
    // The item marked as last is still read completely, submenu included, before the loop ends.
    for (bool last = false; !last;) {
        WORD option = r.Word();
        last = (option & MF_END) != 0;
        MenuItem item{};
        item.flags = option & ~static_cast<DWORD>(MF_END);
        // A popup entry has no id word; reading one would swallow the first character of its text.
        if (!(option & MF_POPUP)) {
            item.id = r.Word();
        }
        item.text = Narrow(r.String());
        if (option & MF_POPUP) {
            // The nested call advances the same Reader, so this level goes on right after the
            // submenu.
            item.items = ParseMenuItems(r);
        } else if (item.id == 0 && item.text.empty()) {
            item.flags |= MF_SEPARATOR; // how the resource compiler writes a separator
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Turns the table into the structures ParseMenuItems returns, so that one comparison covers the
// whole tree. The recursion ends at items with an itemCount of 0.
std::vector<MenuItem> TableItems(const MenuItemTemplate* items, size_t count) {
    std::vector<MenuItem> out;
    for (size_t i = 0; i < count; ++i) {
        out.push_back({items[i].text, items[i].id, items[i].flags,
                       TableItems(items[i].items, items[i].itemCount)});
    }
    return out;
}

class ExecutableResources : public ::testing::Test {
protected:
    void SetUp() override {
        // Maps the file for reading its resources only; none of its code runs.
        m_module = LoadLibraryExW(Path().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(m_module, nullptr) << "cannot open " << QUARIX_EXE;
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when there is no module to free.
        if (m_module) {
            FreeLibrary(m_module);
        }
    }
    static std::wstring Path() {
        return Widen(QUARIX_EXE); // the build's path, in UTF-8 whatever its letters
    }
    // Gives null when the resource is not found. The pointer leads into the mapped file: it needs
    // no freeing, but must not be used after TearDown.
    const BYTE* Resource(LPCWSTR type, int id, DWORD* size = nullptr) const {
        HRSRC found = FindResourceExW(m_module, type, MAKEINTRESOURCEW(id), kLanguage);
        if (!found) {
            return nullptr;
        }
        if (size) {
            *size = SizeofResource(m_module, found);
        }
        return static_cast<const BYTE*>(LockResource(LoadResource(m_module, found)));
    }

    HMODULE m_module = nullptr;
};

TEST_F(ExecutableResources, DialogTemplatesEqualTheGeneratedTable) {
    for (int id : {IDD_UPGRADE, IDD_ABOUT, IDD_FLEET}) {
        SCOPED_TRACE("dialog " + std::to_string(id));
        const BYTE* data = Resource(RT_DIALOG, id);
        ASSERT_NE(data, nullptr);
        Dialog d = ParseDialog(data);
        const DialogTemplate* t = FindDialogTemplate(id);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(d.extended, t->extended);
        EXPECT_EQ(d.style, t->style);
        EXPECT_EQ(d.exStyle, t->exStyle);
        EXPECT_EQ((std::vector<int>{d.x, d.y, d.cx, d.cy}),
                  (std::vector<int>{t->x, t->y, t->cx, t->cy}));
        EXPECT_EQ(d.caption, t->caption);
        EXPECT_EQ(d.font, t->fontName);
        EXPECT_EQ(d.pointSize, t->pointSize);
        if (d.extended) {
            EXPECT_EQ(d.weight, t->fontWeight);
            EXPECT_EQ(d.italic != 0, t->italic);
            EXPECT_EQ(d.charset, t->charset);
        }
        // Has to be an ASSERT, since the loop uses the parsed count to index the table's controls.
        ASSERT_EQ(d.controls.size(), t->controlCount);
        for (size_t i = 0; i < d.controls.size(); ++i) {
            const Control& c = d.controls[i];
            const ControlTemplate& e = t->controls[i];
            SCOPED_TRACE("control " + std::to_string(i + 1));
            EXPECT_EQ(c.id, e.id);
            // Window class names do not depend on case, so a difference in spelling such as BUTTON
            // and Button is accepted.
            EXPECT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, c.className.c_str(), -1,
                                     e.className, -1),
                      CSTR_EQUAL)
                << c.className << " / " << e.className;
            EXPECT_EQ(c.text, e.text);
            EXPECT_EQ(c.resourceId, e.resourceId);
            EXPECT_EQ(c.style, e.style);
            EXPECT_EQ(c.exStyle, e.exStyle);
            EXPECT_EQ((std::vector<int>{c.x, c.y, c.cx, c.cy}),
                      (std::vector<int>{e.x, e.y, e.cx, e.cy}));
        }
    }
}

TEST_F(ExecutableResources, MenusEqualTheGeneratedTable) {
    const ResourceTable& table = ApplicationResources();
    // With an empty table the loop would check nothing and the test would still pass.
    ASSERT_GT(table.menuCount, 0u);
    for (size_t i = 0; i < table.menuCount; ++i) {
        const MenuTemplate& menu = table.menus[i];
        SCOPED_TRACE("menu " + std::to_string(menu.id));
        const BYTE* data = Resource(RT_MENU, menu.id);
        ASSERT_NE(data, nullptr);
        Reader r(data);
        ASSERT_EQ(r.Word(), 0) << "a standard menu template";
        ASSERT_EQ(r.Word(), 0) << "its items follow the header";
        EXPECT_EQ(ParseMenuItems(r), TableItems(menu.items, menu.itemCount));
    }
}

TEST_F(ExecutableResources, StringsEqualTheGeneratedTable) {
    const ResourceTable& table = ApplicationResources();
    ASSERT_GT(table.stringCount, 0u);
    for (size_t i = 0; i < table.stringCount; ++i) {
        int id = table.strings[i].id;
        // Strings are stored in blocks of 16, numbered from 1: id 57 lies in block 4, which holds
        // 48 to 63. LoadStringW takes no language, so this lookup is what checks for kLanguage.
        ASSERT_NE(Resource(RT_STRING, id / 16 + 1), nullptr) << "string block of " << id;
        wchar_t text[512] = {};
        int length = LoadStringW(m_module, static_cast<UINT>(id), text, 512);
        // A string that cannot be loaded has length 0 and shows up as an empty text.
        EXPECT_EQ(Narrow(std::wstring(text, static_cast<size_t>(length))), table.strings[i].text)
            << id;
    }
}

TEST_F(ExecutableResources, IconHasBothSixteenColourImages) {
    DWORD size = 0;
    const BYTE* group = Resource(RT_GROUP_ICON, IDI_APP, &size);
    ASSERT_NE(group, nullptr);
    // The directory is a 6-byte header and 14 bytes for each image, so two images make 34 bytes.
    // The count is at offset 4.
    ASSERT_EQ(size, 6u + 2 * 14);
    EXPECT_EQ(group[4], 2);
    for (int i = 0; i < 2; ++i) {
        const BYTE* entry = group + 6 + 14 * i;
        EXPECT_EQ(entry[0], i == 0 ? 32 : 16);
        EXPECT_EQ(entry[2], 16);
        // The bit depth is put together from two bytes, low one first; 4 bits give the 16 colours
        // checked above.
        EXPECT_EQ(entry[6] | entry[7] << 8, 4);
        // The last two bytes of an entry are the id of the icon resource that holds the image.
        EXPECT_NE(Resource(RT_ICON, entry[12] | entry[13] << 8), nullptr);
    }
}

TEST_F(ExecutableResources, VersionBlock) {
    std::wstring path = Path();
    DWORD ignored = 0;
    // The version functions take the path and read the file themselves, without m_module.
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The pointers returned by VerQueryValueW lead into block, which must outlive them.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    // Each half holds two 16-bit numbers: 0x00010000 is 1 and 0, 0x00000001 is 0 and 1, together
    // 1.0.0.1.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed->dwFileFlags, 0u);
    EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS__WINDOWS32));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));
    EXPECT_EQ(fixed->dwFileSubtype, 0u);
    EXPECT_EQ(fixed->dwFileDateMS | fixed->dwFileDateLS, 0u);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // Four bytes are exactly one pair of language and code page: 0x0804 is Chinese (PRC) and
    // 0x04B0 is 1200, Unicode. The same pair, written in hex, names the string table queried
    // below.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0804);
    EXPECT_EQ(translation[1], 0x04B0);

    const std::vector<std::pair<std::wstring, std::string>> values = {
        {L"CompanyName", ""},
        {L"FileDescription", "Quarix Microsoft 基础类应用程序"},
        {L"FileVersion", "1, 0, 0, 1"},
        {L"InternalName", "Quarix"},
        {L"LegalTrademarks", ""},
        {L"OriginalFilename", "Quarix.EXE"},
        {L"ProductName", "Quarix 应用程序"},
        {L"ProductVersion", "1, 0, 0, 1"},
    };
    for (const auto& [key, value] : values) {
        wchar_t* text = nullptr;
        std::wstring query = L"\\StringFileInfo\\080404B0\\" + key;
        ASSERT_TRUE(
            VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length))
            << Narrow(key);
        EXPECT_EQ(Narrow(text), value) << Narrow(key);
    }
    wchar_t* copyright = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\080404B0\\LegalCopyright",
                               reinterpret_cast<void**>(&copyright), &length));
    EXPECT_EQ(Narrow(copyright), FindDialogTemplate(IDD_ABOUT)->controls[2].text)
        << "the About box shows the same notice";
}

TEST_F(ExecutableResources, ManifestAsksForCommonControlsSixAndPerMonitorScaling) {
    DWORD size = 0;
    const BYTE* manifest = Resource(RT_MANIFEST, 1, &size);
    ASSERT_NE(manifest, nullptr);
    // The size is passed because the manifest's bytes need not end in a zero.
    std::string text(reinterpret_cast<const char*>(manifest), size);
    EXPECT_NE(text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
    EXPECT_NE(text.find("version=\"6.0.0.0\""), std::string::npos);
    // Without it Windows stretches the window's bitmap on a 150 % screen, and the text blurs.
    EXPECT_NE(text.find(">PerMonitorV2, PerMonitor</dpiAwareness>"), std::string::npos) << text;
    EXPECT_NE(text.find(">true/pm</dpiAware>"), std::string::npos) << text;
}

} // namespace
