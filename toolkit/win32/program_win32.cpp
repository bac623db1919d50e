// The program's name, from the executable's file name.
#include "toolkit/backend.h"
#include "utf16/utf16.h"

#include <windows.h>

std::string backend::ExecutableBaseName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path);
    // The directory is removed before the dot is searched for, so a dot in a folder name is not
    // taken for the extension: C:\v1.2\tool.exe becomes tool.exe, then tool.
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos) {
        name.erase(0, slash + 1);
    }
    size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) {
        name.erase(dot);
    }
    return Narrow(name);
}
