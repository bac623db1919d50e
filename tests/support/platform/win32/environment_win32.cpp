/*
 * Sets an environment variable for an object's lifetime, then restores or removes it, and asks
 * Windows for the user's name. Text is UTF-8 outside and wide at each system call.
 */
#include "tests/support/environment.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <lmcons.h>

#include <cstdlib>

ScopedEnvironment::ScopedEnvironment(const std::string& name, const std::string& value)
    : m_name(name) {
    if (const wchar_t* before = _wgetenv(Widen(name).c_str())) {
        m_before = Narrow(before);
    }
    _wputenv_s(Widen(name).c_str(), Widen(value).c_str());
}

ScopedEnvironment::~ScopedEnvironment() {
    // An empty value removes the variable.
    _wputenv_s(Widen(m_name).c_str(), m_before ? Widen(*m_before).c_str() : L"");
}

std::string ThisUserName() {
    wchar_t name[UNLEN + 1];
    DWORD size = UNLEN + 1;
    // On success size counts the terminating null: "ann" gives 4, and 3 characters are kept.
    return GetUserNameW(name, &size) && size > 0 ? Narrow(std::wstring_view(name, size - 1))
                                                 : std::string();
}
