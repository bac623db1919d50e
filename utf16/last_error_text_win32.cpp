/*
 * Turns the calling thread's last error code into UTF-8 words, or its number when no message is
 * found.
 */
#include "utf16/last_error_text.h"

#include "utf16/utf16.h"

#include <windows.h>

std::string LastErrorText() {
    // Read before any other call, which could overwrite the code.
    const DWORD error = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = length > 0 ? Narrow(std::wstring_view(text, length))
                                   : "system error " + std::to_string(error);
    LocalFree(text);
    // "Access is denied.\r\n" ends as "Access is denied".
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' ||
                              words.back() == ' ')) {
        words.pop_back();
    }
    return words;
}
