#include "fleet/key_folder.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdlib>

namespace {

// What lets a holder change a key file, or the set of keys in a folder.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                      FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER |
                                      GENERIC_WRITE | GENERIC_ALL;

std::string AccountName(PSID sid) {
    wchar_t name[256];
    wchar_t domain[256];
    DWORD nameSize = ARRAYSIZE(name);
    DWORD domainSize = ARRAYSIZE(domain);
    SID_NAME_USE use;
    if (LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
        return domainSize > 0 ? Narrow(domain) + "\\" + Narrow(name) : Narrow(name);
    }
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(sid, &text)) {
        return "an unknown account";
    }
    std::string result = Narrow(text);
    LocalFree(text);
    return result;
}

bool MayChange(PSID sid, PSID owner) {
    return EqualSid(sid, owner) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnownSid(sid, WinLocalSystemSid);
}

} // namespace

std::string DefaultKeyFolder() {
    wchar_t* programData = nullptr;
    std::string folder;
    if (SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &programData) == S_OK) {
        folder = Narrow(programData) + "\\Quarix\\trusted-keys";
    }
    CoTaskMemFree(programData);
    return folder;
}

std::string EnvironmentText(const char* name) {
    const wchar_t* value = _wgetenv(Widen(name).c_str());
    return value != nullptr ? Narrow(value) : "";
}

bool KeptFromOthers(const std::string& path, std::string* cause) {
    std::wstring wide;
    PSID owner = nullptr;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!WidenExactly(path, &wide) ||
        GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                              nullptr, &access, nullptr, &descriptor) != ERROR_SUCCESS) {
        *cause = "its access list cannot be read";
        return false;
    }
    bool kept = true;
    if (access == nullptr) {
        *cause = "it has no access list, so everyone may change it";
        kept = false;
    }
    for (DWORD i = 0; kept && i < access->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(access, i, reinterpret_cast<void**>(&header))) {
            *cause = "its access list cannot be read";
            kept = false;
        } else if (header->AceType == ACCESS_ALLOWED_ACE_TYPE &&
                   (header->AceFlags & INHERIT_ONLY_ACE) == 0) {
            auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
            PSID sid = &ace->SidStart;
            if ((ace->Mask & kChangeRights) != 0 && !MayChange(sid, owner)) {
                *cause = AccountName(sid) + " may change it, who is neither its owner nor "
                                            "Administrators nor SYSTEM";
                kept = false;
            }
        }
    }
    LocalFree(descriptor);
    return kept;
}
