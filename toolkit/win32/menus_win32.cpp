// Menus from the executable's MENU resources, shown as popups.
#include "toolkit/backend.h"

#include <windows.h>

backend::Menu backend::LoadMenuResource(int id) {
    return LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
}

void backend::DestroyMenu(Menu menu) {
    ::DestroyMenu(static_cast<HMENU>(menu));
}

backend::Menu backend::GetSubMenu(Menu menu, int position) {
    return ::GetSubMenu(static_cast<HMENU>(menu), position);
}

void backend::EnableMenuItem(Menu menu, unsigned id, bool enabled) {
    ::EnableMenuItem(static_cast<HMENU>(menu), id,
                     MF_BYCOMMAND | (enabled ? MF_ENABLED : MF_GRAYED));
}

void backend::TrackPopupMenu(Menu popup, int x, int y, Window owner) {
    // Without TPM_RETURNCMD the system posts the chosen item to the owner as WM_COMMAND.
    ::TrackPopupMenu(static_cast<HMENU>(popup), TPM_LEFTALIGN | TPM_RIGHTBUTTON, x, y, 0,
                     static_cast<HWND>(owner), nullptr);
}
