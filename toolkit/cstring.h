// Text as the dialog code handles it: UTF-8 inside. Lengths count UTF-16 code units, the unit
// in which edit controls limit their input on both back ends, so a text that fits a control's
// limit also passes the length check of the data exchange.
#pragma once

#include "toolkit/win_types.h"

#include <string>

class CString {
public:
    CString() = default;
    CString(const char* text) : m_text(text ? text : "") {}
    CString(std::string text) : m_text(std::move(text)) {}

    int GetLength() const;
    BOOL IsEmpty() const { return m_text.empty(); }

    // printf-style formatting, replacing the contents.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Loads a string resource of the application; FALSE (and empty) when there is none.
    BOOL LoadString(UINT id);

    const char* GetString() const { return m_text.c_str(); }
    operator const char*() const { return m_text.c_str(); }
    const std::string& Utf8() const { return m_text; }

    CString& operator=(const char* text);

private:
    std::string m_text;
};

// Number of UTF-16 code units of a UTF-8 text (a malformed byte counts as one unit).
int Utf16Length(const std::string& utf8);
