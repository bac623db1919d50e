// The application's resources as data, for back ends that have no native resource loader.
// The application links one definition of ApplicationResources(), generated at build time from
// its resource script, so the templates are never kept twice.
//
// Only standard types appear here, so Windows code may read the table next to <windows.h>.
#pragma once

#include <cstddef>
#include <cstdint>

struct ControlTemplate {
    int id;                // -1 for labels
    const char* className; // "Button", "Edit", "Static", "ComboBox", "SysListView32"
    const char* text;      // UTF-8; empty when the control shows a resource
    int resourceId;        // icon shown by an SS_ICON static, else 0
    uint32_t style;        // every bit, WS_CHILD | WS_VISIBLE included (window_styles.h)
    uint32_t exStyle;
    int x, y, cx, cy; // dialog units
};

struct DialogTemplate {
    int id;
    bool extended; // DIALOGEX rather than DIALOG
    uint32_t style;
    uint32_t exStyle;
    int x, y, cx, cy; // dialog units
    const char* caption;
    const char* fontName; // UTF-8
    int pointSize;
    int fontWeight;
    bool italic;
    int charset;
    const ControlTemplate* controls; // template order = tab order
    size_t controlCount;
};

struct StringResource {
    int id;
    const char* text; // UTF-8
};

struct IconResource {
    int id;
    const unsigned char* data; // the .ico file, all images
    size_t size;
};

// One item of a menu: a command, a separator (MF_SEPARATOR) or a popup (MF_POPUP) with items
// of its own.
struct MenuItemTemplate {
    const char* text;              // UTF-8, with its & mnemonic; empty for a separator
    int id;                        // the command; 0 for separators and popups
    uint32_t flags;                // MF_POPUP, MF_SEPARATOR, MF_GRAYED, ...
    const MenuItemTemplate* items; // a popup's items, else null
    size_t itemCount;
};

struct MenuTemplate {
    int id;
    const MenuItemTemplate* items;
    size_t itemCount;
};

struct ResourceTable {
    int language; // e.g. 0x0804
    const DialogTemplate* dialogs;
    size_t dialogCount;
    const StringResource* strings;
    size_t stringCount;
    const IconResource* icons;
    size_t iconCount;
    const MenuTemplate* menus;
    size_t menuCount;
};

const ResourceTable& ApplicationResources();

// Lookups by id; null when the table has none.
const DialogTemplate* FindDialogTemplate(int id);
const StringResource* FindStringResource(int id);
const IconResource* FindIconResource(int id);
const MenuTemplate* FindMenuTemplate(int id);
