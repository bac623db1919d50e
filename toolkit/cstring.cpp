/*
 * Keeps text as UTF-8 but reports its length in UTF-16 units, so "\xE5\xAE\x8B" counts as 1.
 */
#include "toolkit/cstring.h"

#include "toolkit/backend.h"

#include <cstdarg>
#include <cstdio>

int Utf16Length(const std::string& utf8) {
    int units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) {
            continue; // continuation byte
        }
        units += c >= 0xF0 ? 2 : 1; // four-byte sequences are surrogate pairs in UTF-16
    }
    return units;
}

int CString::GetLength() const {
    return Utf16Length(m_text);
}

void CString::Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass uses up its va_list, so the writing pass needs another.
    va_list copy;
    va_copy(copy, args);
    int size = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    // Arguments must not point into this string, which is overwritten before they are read again.
    m_text.assign(size > 0 ? static_cast<size_t>(size) : 0, '\0');
    if (size > 0) {
        std::vsnprintf(m_text.data(), m_text.size() + 1, format, args);
    }
    va_end(args);
}

// A missing string and an empty one both give FALSE and clear the old text.
BOOL CString::LoadString(UINT id) {
    m_text = backend::LoadResourceString(static_cast<int>(id));
    return m_text.empty() ? FALSE : TRUE;
}

CString& CString::operator=(const char* text) {
    m_text = text ? text : "";
    return *this;
}
