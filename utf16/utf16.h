// UTF-8 inside the program, UTF-16 at the Windows API: the conversions between the two.
#pragma once

#include <string>
#include <string_view>

// Each ill-formed UTF-8 sequence becomes U+FFFD, so a text from outside still shows.
std::wstring Widen(std::string_view utf8);

// False when utf8 is not well-formed, for names that must be found exactly (file paths):
// a replacement character would name another file.
bool WidenExactly(std::string_view utf8, std::wstring* utf16);

// Each unpaired surrogate becomes U+FFFD.
std::string Narrow(std::wstring_view utf16);
