// Strings and icons from the executable's own resources.
#include "toolkit/backend.h"
#include "utf16/utf16.h"

#include <windows.h>

std::string backend::LoadResourceString(int id) {
    wchar_t buffer[1024];
    int length = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), buffer, 1024);
    // The returned length bounds the copy; 0, for a missing id, gives an empty string without
    // reading the uninitialised buffer. Text past 1023 characters is cut.
    return Narrow(std::wstring(buffer, length > 0 ? static_cast<size_t>(length) : 0));
}

backend::Icon backend::LoadAppIcon(int id) {
    return LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id));
}
