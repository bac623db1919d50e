/*
 * Converts in two passes: the first asks the API for the size, the second fills a string of that
 * size.
 */
#include "utf16/utf16.h"

#include <windows.h>

namespace {

bool Convert(std::string_view utf8, DWORD flags, std::wstring* utf16) {
    utf16->clear();
    // The API fails on a zero length, so empty text succeeds here.
    if (utf8.empty()) {
        return true;
    }
    const int length = static_cast<int>(utf8.size());
    const int size = MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, nullptr, 0);
    if (size <= 0) {
        return false;
    }
    utf16->resize(static_cast<size_t>(size));
    return MultiByteToWideChar(CP_UTF8, flags, utf8.data(), length, utf16->data(), size) == size;
}

} // namespace

std::wstring Widen(std::string_view utf8) {
    std::wstring utf16;
    Convert(utf8, 0, &utf16);
    return utf16;
}

bool WidenExactly(std::string_view utf8, std::wstring* utf16) {
    // With this flag the sizing pass returns 0 on ill-formed input, leaving utf16 empty.
    return Convert(utf8, MB_ERR_INVALID_CHARS, utf16);
}

std::string Narrow(std::wstring_view utf16) {
    if (utf16.empty()) {
        return {};
    }
    const int length = static_cast<int>(utf16.size());
    // Given an explicit length, the API neither needs nor counts a terminator: U+00E9 alone gives
    // 2.
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) {
        return {};
    }
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), length, utf8.data(), size, nullptr, nullptr);
    return utf8;
}
