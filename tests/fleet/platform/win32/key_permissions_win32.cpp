/*
 * Merges a write entry for Everyone into the path's access list and sets the result back; when one
 * of the three calls fails, the function returns false.
 */
#include "tests/fleet/key_permissions.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <aclapi.h>

bool LetEveryoneWrite(const std::string& path) {
    std::wstring wide = Widen(path);
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &old, nullptr, &descriptor) != ERROR_SUCCESS) {
        return false;
    }
    wchar_t everyone[] = L"EVERYONE";
    EXPLICIT_ACCESSW access{};
    access.grfAccessPermissions = GENERIC_WRITE;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = NO_INHERITANCE;
    access.Trustee.TrusteeForm = TRUSTEE_IS_NAME;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = everyone;
    PACL changed = nullptr;
    // Merging into the old list keeps the entries it already has. That list lies inside the
    // descriptor, so the descriptor is freed only after the merge, and the old list is not freed
    // separately.
    bool made = SetEntriesInAclW(1, &access, old, &changed) == ERROR_SUCCESS &&
                SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, changed, nullptr) == ERROR_SUCCESS;
    LocalFree(changed);
    LocalFree(descriptor);
    return made;
}
