/*
 * Looks up dialogs, strings, icons and menus by id in the application's resource table, with the
 * same linear search over a separate array for each kind.
 */
#include "toolkit/resource_table.h"

namespace {

// The result points into the table, so callers own nothing. The first of duplicate ids wins, and a
// zero count gives null without reading items.
template <class T> const T* FindById(const T* items, size_t count, int id) {
    for (size_t i = 0; i < count; ++i) {
        if (items[i].id == id) {
            return &items[i];
        }
    }
    return nullptr;
}

} // namespace

const DialogTemplate* FindDialogTemplate(int id) {
    const ResourceTable& table = ApplicationResources();
    return FindById(table.dialogs, table.dialogCount, id);
}

const StringResource* FindStringResource(int id) {
    const ResourceTable& table = ApplicationResources();
    return FindById(table.strings, table.stringCount, id);
}

const IconResource* FindIconResource(int id) {
    const ResourceTable& table = ApplicationResources();
    return FindById(table.icons, table.iconCount, id);
}

const MenuTemplate* FindMenuTemplate(int id) {
    const ResourceTable& table = ApplicationResources();
    return FindById(table.menus, table.menuCount, id);
}
