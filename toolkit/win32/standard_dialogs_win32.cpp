// The message box and the file-open chooser.
#include "toolkit/backend.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <commdlg.h>

int backend::ShowMessageBox(Window owner, const std::string& text, const std::string& caption,
                            unsigned type) {
    // Over the window in front (the About box, say), not under it: a box owned by the main
    // window would leave that window's open dialog usable, and closing it would re-enable the
    // main window under the box.
    HWND parent = owner ? GetLastActivePopup(static_cast<HWND>(owner)) : nullptr;
    return MessageBoxW(parent, Widen(text).c_str(), Widen(caption).c_str(), type);
}

namespace {

// "Name|pattern|...|" becomes the NUL-separated, NUL-terminated list the chooser takes.
std::wstring ChooserFilters(const std::string& filter) {
    std::wstring filters = Widen(filter);
    for (wchar_t& c : filters) {
        if (c == L'|') {
            c = L'\0';
        }
    }
    filters.push_back(L'\0');
    return filters;
}

} // namespace

bool backend::ChooseFileToOpen(Window owner, const std::string& filter, uint32_t flags,
                               std::string* path) {
    const std::wstring filters = ChooserFilters(filter);
    wchar_t file[MAX_PATH] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = static_cast<HWND>(owner);
    ofn.lpstrFilter = filters.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.Flags = flags | OFN_EXPLORER;
    if (!GetOpenFileNameW(&ofn)) {
        return false;
    }
    *path = Narrow(file);
    return true;
}

bool backend::ChooseFileToSave(Window owner, const std::string& filter, uint32_t flags,
                               const std::string& defaultExtension, std::string* path) {
    const std::wstring filters = ChooserFilters(filter);
    const std::wstring extension = Widen(defaultExtension);
    wchar_t file[MAX_PATH] = {};
    const std::wstring start = Widen(*path);
    start.copy(file, MAX_PATH - 1);
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = static_cast<HWND>(owner);
    ofn.lpstrFilter = filters.c_str();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrDefExt = extension.empty() ? nullptr : extension.c_str();
    ofn.Flags = flags | OFN_EXPLORER;
    if (!GetSaveFileNameW(&ofn)) {
        return false;
    }
    *path = Narrow(file);
    return true;
}
