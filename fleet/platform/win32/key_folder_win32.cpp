/*
 * Opens a folder of trusted keys, lists it and reads its files, refusing what other accounts than
 * the user and the administration own or could change. Open goes down the path a folder at a time,
 * checks the opened handles rather than the names, and only on success stores the handles and the
 * full path in m_state. List and Read work from that state, so they may be called only after Open
 * has returned Opened. Read puts a file through the same check, Unkept, before taking its bytes.
 */
#include "fleet/key_folder.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// What lets a holder change a key file, or the set of keys in a folder.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                      FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER |
                                      GENERIC_WRITE | GENERIC_ALL;
// What lets a holder of a folder above the key folder put another in its place. A name cannot
// be taken over by creating an entry where it is already used, so adding files or folders
// there is no such right (every user may add folders to C:\).
constexpr ACCESS_MASK kReplaceRights =
    FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
constexpr const wchar_t* kTrustedInstaller =
    L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// unique_ptr skips only null, and CreateFileW fails with INVALID_HANDLE_VALUE, so that value must
// become null before it gets into a Handle, as OpenItself does.
struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;
struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};
using LocalMemory = std::unique_ptr<void, LocalFreer>;

// The system's text for error without its final period and line break, so that it can stand inside
// a sentence; an error without a text gives its number.
std::string SystemMessage(DWORD error) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = length > 0 ? std::wstring(text, length) : L"";
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L'.' || message.back() == L' ')) {
        message.pop_back();
    }
    return message.empty() ? "system error " + std::to_string(error) : Narrow(message);
}

// Domain and name, such as BUILTIN\Users, or the name alone where the domain is empty. A SID that
// the lookup does not resolve is shown in its S-1-... form.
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

// The account this program runs as.
LocalMemory CurrentUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return nullptr;
    }
    const Handle owner(token);
    DWORD size = 0;
    // This call is meant to fail and only tells the size. The SID lies in the same block as the
    // TOKEN_USER that points to it, so a caller must keep the block while using the SID.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    LocalMemory user(LocalAlloc(LPTR, size));
    if (!user || !GetTokenInformation(token, TokenUser, user.get(), size, &size)) {
        return nullptr;
    }
    return user;
}

bool IsTrustedInstaller(PSID sid) {
    PSID installer = nullptr;
    if (!ConvertStringSidToSidW(kTrustedInstaller, &installer)) {
        return false;
    }
    const bool same = EqualSid(sid, installer);
    LocalFree(installer);
    return same;
}

bool IsAdministration(PSID sid) {
    return IsWellKnownSid(sid, WinBuiltinAdministratorsSid) ||
           IsWellKnownSid(sid, WinLocalSystemSid) || IsTrustedInstaller(sid);
}

// What makes the opened file or folder no place for trusted keys, completing "it ": "" when
// it belongs to the user or the administration and nobody else (but its owner) holds any of
// rights to it.
std::string Unkept(HANDLE handle, ACCESS_MASK rights) {
    PSID owner = nullptr;
    PACL access = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle, SE_FILE_OBJECT,
                        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr,
                        &access, nullptr, &descriptor) != ERROR_SUCCESS) {
        return "has an access list that cannot be read";
    }
    // owner and access point into this block, so it has to live until the last entry is examined.
    const LocalMemory descriptorOwner(descriptor);
    const LocalMemory user = CurrentUser();
    if (!user) {
        return "cannot be compared with the user running this program";
    }
    PSID userSid = static_cast<TOKEN_USER*>(user.get())->User.Sid;
    if (owner == nullptr || (!EqualSid(owner, userSid) && !IsAdministration(owner))) {
        return "belongs to " + (owner != nullptr ? AccountName(owner) : "nobody") +
               ", neither the user running this program nor Administrators nor SYSTEM";
    }
    // No list at all lets everyone do everything, while a list without entries grants nothing:
    // that one passes the loop below.
    if (access == nullptr) {
        return "has no access list, so everyone may change it";
    }
    for (DWORD i = 0; i < access->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(access, i, reinterpret_cast<void**>(&header))) {
            return "has an access list that cannot be read";
        }
        // An inherit-only entry applies to what is created inside the folder, not to the folder
        // itself.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) {
            continue;
        }
        auto* ace = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
        PSID sid = &ace->SidStart;
        // One shared bit is enough. An entry for Users that only allows adding folders
        // (FILE_APPEND_DATA, 0x4) meets kChangeRights and refuses the key folder, but has no bit
        // of kReplaceRights and so passes on a folder above it.
        if ((ace->Mask & rights) != 0 && !EqualSid(sid, owner) && !EqualSid(sid, userSid) &&
            !IsAdministration(sid)) {
            return "may be changed by " + AccountName(sid) +
                   ", who is neither its owner nor the user running this program nor "
                   "Administrators nor SYSTEM";
        }
    }
    return {};
}

// Opens the file or folder at path itself, a link as the link: shared for reading and writing
// but not deleting, so that nobody can rename or replace it while it is held.
Handle OpenItself(const std::wstring& path, DWORD access, DWORD share) {
    // READ_CONTROL lets Unkept read the owner and the access list, and FILE_READ_ATTRIBUTES lets
    // the callers ask for the attributes. Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be
    // opened at all; with FILE_FLAG_OPEN_REPARSE_POINT a link keeps its reparse attribute for the
    // callers to refuse.
    HANDLE handle = CreateFileW(path.c_str(), access | READ_CONTROL | FILE_READ_ATTRIBUTES, share,
                                nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// The length of the root of a full path: "C:\" or "\\server\share\"; 0 for anything else.
size_t RootLength(const std::wstring& path) {
    // C:\keys gives 3 and \\server\share\keys gives 15, the separator included. A share without a
    // separator after its name gives 0, as does a relative path.
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') {
        return 3;
    }
    if (path.rfind(L"\\\\", 0) == 0 && path.rfind(L"\\\\?\\", 0) != 0 &&
        path.rfind(L"\\\\.\\", 0) != 0) {
        const size_t share = path.find(L'\\', 2);
        const size_t end = share == std::wstring::npos ? share : path.find(L'\\', share + 1);
        return end == std::wstring::npos ? 0 : end + 1;
    }
    return 0;
}

} // namespace

struct OpenKeyFolder::State {
    std::vector<Handle> folders; // from the root down to the key folder, held
    std::wstring path;           // the key folder's full path
};

OpenKeyFolder::OpenKeyFolder() = default;
OpenKeyFolder::~OpenKeyFolder() = default;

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
    // The wide variant, because getenv would give the value in the process's code page. Unset and
    // empty variables look the same to the caller.
    const wchar_t* value = _wgetenv(Widen(name).c_str());
    return value != nullptr ? Narrow(value) : "";
}

OpenKeyFolder::Opening OpenKeyFolder::Open(const std::string& path, std::string* cause) {
    // Whatever was open is let go first, so after Missing or Refused there is no state, and List
    // and Read must not be called.
    m_state.reset();
    std::wstring wide;
    wchar_t full[MAX_PATH * 4];
    const DWORD length = WidenExactly(path, &wide)
                             ? GetFullPathNameW(wide.c_str(), ARRAYSIZE(full), full, nullptr)
                             : 0;
    // GetFullPathNameW returns 0 on failure and the size it needs when the buffer is too small.
    // Both give an empty path here, whose root length of 0 is then refused.
    std::wstring whole(full, length > 0 && length < ARRAYSIZE(full) ? length : 0);
    while (whole.size() > 3 && whole.back() == L'\\') {
        whole.pop_back();
    }
    const size_t root = RootLength(whole);
    if (root == 0) {
        *cause = "cannot be opened: not a path of a drive or a share";
        return Opening::Refused;
    }
    auto state = std::make_unique<State>();
    state->path = whole;
    for (size_t end = root;; ++end) {
        end = std::min(whole.find(L'\\', end), whole.size());
        const std::wstring folder = whole.substr(0, std::max(end, root));
        const bool last = end >= whole.size();
        // Only the key folder is listed: a folder above it need not let the user see inside.
        Handle handle =
            OpenItself(folder, last ? FILE_LIST_DIRECTORY : 0, FILE_SHARE_READ | FILE_SHARE_WRITE);
        if (!handle) {
            const DWORD error = GetLastError();
            // A gap anywhere on the path counts as a missing folder; cause stays unwritten.
            if (IsMissing(error)) {
                return Opening::Missing;
            }
            *cause = "cannot be opened: " + Narrow(folder) + ": " + SystemMessage(error);
            return Opening::Refused;
        }
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(handle.get(), &info)) {
            *cause = "cannot be opened: " + SystemMessage(GetLastError());
            return Opening::Refused;
        }
        const std::string subject =
            last ? "it " : "the folder " + Narrow(folder) + " on the way to it ";
        // Comes before the folder test because a junction carries the directory attribute too.
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            *cause = kRefusedSince + subject +
                     "is a link (a junction or a symbolic link), which is not followed";
            return Opening::Refused;
        }
        if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            *cause = last ? "not a folder" : Narrow(folder) + " is no folder";
            return Opening::Refused;
        }
        // Stricter for the key folder itself, where adding a file adds a key; above it only
        // replacing the next folder matters.
        if (std::string unkept = Unkept(handle.get(), last ? kChangeRights : kReplaceRights);
            !unkept.empty()) {
            *cause = kRefusedSince + subject + unkept;
            return Opening::Refused;
        }
        state->folders.push_back(std::move(handle));
        if (last) {
            break;
        }
    }
    // Only a path that passed every test in the loop gets here; on an earlier return the local
    // state closes the handles collected so far.
    m_state = std::move(state);
    return Opening::Opened;
}

bool OpenKeyFolder::List(std::vector<std::string>* names, std::string* cause) const {
    names->clear();
    HANDLE folder = m_state->folders.back().get();
    alignas(LONGLONG) unsigned char buffer[64 * 1024];
    // The restart class begins at the first entry, so a second List on the same handle sees
    // everything again. The loop then changes to the continuing class, or it would get the first
    // batch forever.
    FILE_INFO_BY_HANDLE_CLASS kind = FileIdBothDirectoryRestartInfo;
    while (GetFileInformationByHandleEx(folder, kind, buffer, sizeof buffer)) {
        kind = FileIdBothDirectoryInfo;
        for (size_t offset = 0;;) {
            const auto* entry = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(buffer + offset);
            // FileNameLength counts bytes, and no null ends the name: a.pem has 10 bytes, 5
            // characters.
            const std::wstring name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
            if (name != L"." && name != L"..") {
                names->push_back(Narrow(name));
            }
            if (entry->NextEntryOffset == 0) {
                break;
            }
            offset += entry->NextEntryOffset;
        }
    }
    // The call fails at the end of the folder too, with ERROR_NO_MORE_FILES. After another error,
    // names keeps what was gathered before it.
    if (const DWORD error = GetLastError(); error != ERROR_NO_MORE_FILES) {
        *cause = "cannot be listed: " + SystemMessage(error);
        return false;
    }
    return true;
}

bool OpenKeyFolder::Read(const std::string& name, size_t limit, std::string* bytes,
                         std::string* cause) const {
    std::wstring wide;
    if (!WidenExactly(name, &wide)) {
        *cause = "cannot be read: its name is not well-formed";
        return false;
    }
    // Shared for reading only: the open fails while somebody has the file open for writing, and
    // nobody can start writing until it is closed, so the checks and the bytes belong to the same
    // contents.
    const Handle file = OpenItself(m_state->path + L"\\" + wide, GENERIC_READ, FILE_SHARE_READ);
    if (!file) {
        *cause = "cannot be read: " + SystemMessage(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(file.get(), &info)) {
        *cause = "cannot be read: " + SystemMessage(GetLastError());
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        *cause = "a link (a junction or a symbolic link), not a key file: links are not followed";
        return false;
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        *cause = "a folder, not a key file";
        return false;
    }
    if (GetFileType(file.get()) != FILE_TYPE_DISK) {
        *cause = "not a regular file, not a key file";
        return false;
    }
    if (std::string unkept = Unkept(file.get(), kChangeRights); !unkept.empty()) {
        *cause = kRefusedSince + ("it " + unkept);
        return false;
    }
    // One byte more than limit, so that a caller can tell a file that is too long: with limit 100,
    // a file of 5000 bytes yields 101 and one of 100 bytes yields 100.
    bytes->assign(limit + 1, '\0');
    size_t total = 0;
    while (total < bytes->size()) {
        DWORD got = 0;
        if (!ReadFile(file.get(), bytes->data() + total, static_cast<DWORD>(bytes->size() - total),
                      &got, nullptr)) {
            *cause = "cannot be read: " + SystemMessage(GetLastError());
            return false;
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    bytes->resize(total);
    return true;
}
