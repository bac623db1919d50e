// Strings, icons and the program's name from the executable's own resources and file name.
#include "backend.h"
#include "utf16.h"

#include <windows.h>

std::string backend::ExecutableBaseName() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(path);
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

std::string backend::LoadResourceString(int id) {
    wchar_t buffer[1024];
    int length = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), buffer, 1024);
    return Narrow(std::wstring(buffer, length > 0 ? static_cast<size_t>(length) : 0));
}

backend::Icon backend::LoadAppIcon(int id) {
    return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
}
