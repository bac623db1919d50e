/*
 * Takes random bytes from the system's preferred generator and the user's name from Windows,
 * converted from UTF-16.
 */
#include "rollout/run_identity.h"

#include "utf16/utf16.h"

#include <windows.h>

#include <bcrypt.h>
#include <lmcons.h>

bool SystemRandomBytes(uint8_t* bytes, size_t size) {
    return BCRYPT_SUCCESS(
        BCryptGenRandom(nullptr, bytes, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

std::string LoginName() {
    // UNLEN does not count the terminating null, hence the one more.
    wchar_t name[UNLEN + 1];
    DWORD size = UNLEN + 1;
    if (!GetUserNameW(name, &size) || size == 0) {
        return {};
    }
    // size counts the terminating null.
    return Narrow(std::wstring_view(name, size - 1));
}
