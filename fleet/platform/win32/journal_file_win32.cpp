#include "fleet/journal_file.h"

#include "utf16/last_error_text.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <cwchar>

namespace {

HANDLE HandleOf(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

std::string Because(const char* what) {
    return std::string(what) + ": " + LastErrorText();
}

JournalOpening Refuse(JournalRefusal refusal, std::string cause) {
    return {refusal, std::move(cause)};
}

// The journal's lock covers one byte far beyond any journal's end, where nobody reads or writes:
// Windows locks keep others from the bytes they cover.
OVERLAPPED LockedByte() {
    OVERLAPPED at{};
    at.OffsetHigh = 0x40000000; // 4 EiB
    return at;
}

// Windows locks tell nobody who holds them: the holder leaves its process id in a named
// memory section of the file's identity (its volume and file index), which lives as long as
// the holder keeps it open.
std::wstring HolderNoteName(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION identity{};
    if (!GetFileInformationByHandle(file, &identity)) {
        return {};
    }
    wchar_t name[64];
    std::swprintf(name, 64, L"quarix-journal-%08lx-%08lx%08lx", identity.dwVolumeSerialNumber,
                  identity.nFileIndexHigh, identity.nFileIndexLow);
    return name;
}

HANDLE LeaveHolderNote(HANDLE file) {
    const std::wstring name = HolderNoteName(file);
    if (name.empty()) {
        return nullptr;
    }
    const HANDLE note = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                           sizeof(DWORD), name.c_str());
    if (note == nullptr) {
        return nullptr;
    }
    if (void* view = MapViewOfFile(note, FILE_MAP_WRITE, 0, 0, sizeof(DWORD))) {
        *static_cast<DWORD*>(view) = GetCurrentProcessId();
        UnmapViewOfFile(view);
    }
    return note;
}

std::string HeldCause(HANDLE file) {
    const std::wstring name = HolderNoteName(file);
    DWORD pid = 0;
    if (const HANDLE note =
            name.empty() ? nullptr : OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str())) {
        if (const void* view = MapViewOfFile(note, FILE_MAP_READ, 0, 0, sizeof(DWORD))) {
            pid = *static_cast<const DWORD*>(view);
            UnmapViewOfFile(view);
        }
        CloseHandle(note);
    }
    return pid != 0 ? "is held by another run (pid " + std::to_string(pid) +
                          "); one run at a time keeps a journal"
                    : "is held by another run; one run at a time keeps a journal";
}

// A dry run's journal that does not exist yet: whether the run could create it. A file made
// to be deleted when closed shows it and leaves nothing behind.
JournalOpening CheckCreatable(const std::wstring& path) {
    // Without its last separator, which names a file as no folder; a drive's root keeps it.
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring folder = slash == std::wstring::npos ? L"." : path.substr(0, slash);
    if (folder.empty() || folder.back() == L':') {
        folder += L'\\';
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        return Refuse(JournalRefusal::NoFolder,
                      error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
                          ? std::string("its folder does not exist")
                          : Because("its folder cannot be examined"));
    }
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return Refuse(JournalRefusal::NoFolder, "its folder is not a folder");
    }
    const HANDLE trial = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (trial == INVALID_HANDLE_VALUE) {
        return Refuse(JournalRefusal::CannotCreate, Because("cannot be created"));
    }
    // Device names (NUL, CON) are found by no look at the file's attributes.
    const bool disk = GetFileType(trial) == FILE_TYPE_DISK;
    CloseHandle(trial);
    return disk ? JournalOpening{}
                : Refuse(JournalRefusal::NotRegularFile, "is not a regular file");
}

bool IsMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

void JournalFile::Close() {
    if (m_holder != -1) {
        CloseHandle(HandleOf(m_holder));
        m_holder = -1;
    }
    if (m_handle != -1) {
        CloseHandle(HandleOf(m_handle));
        m_handle = -1;
    }
}

JournalOpening JournalFile::Open(const std::string& path, JournalUse use) {
    Close();
    std::wstring widePath;
    if (!WidenExactly(path, &widePath)) {
        return Refuse(JournalRefusal::CannotOpen, "cannot be opened: the name is not valid UTF-8");
    }
    const DWORD attributes = GetFileAttributesW(widePath.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        if (!IsMissing(GetLastError())) {
            return Refuse(JournalRefusal::CannotOpen, Because("cannot be opened"));
        }
        // Missing: the run creates it, where its folder would take it.
        if (JournalOpening creatable = CheckCreatable(widePath);
            !creatable.Opened() || use == JournalUse::DryRun) {
            return creatable;
        }
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Refuse(JournalRefusal::NotRegularFile, "is not a regular file");
    }
    // Appending only: every write lands at the end. Others may read and open it, so that a
    // second run reaches the lock and learns who holds it.
    const HANDLE handle = CreateFileW(widePath.c_str(), FILE_APPEND_DATA | GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      use == JournalUse::Run ? OPEN_ALWAYS : OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Refuse(JournalRefusal::CannotOpen, Because("cannot be opened"));
    }
    m_handle = reinterpret_cast<intptr_t>(handle);
    // NUL, CON, pipes and other devices open as files do.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        Close();
        return Refuse(JournalRefusal::NotRegularFile, "is not a regular file");
    }
    OVERLAPPED at = LockedByte();
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD error = GetLastError();
        const bool held = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING;
        const std::string cause = held ? HeldCause(handle) : Because("cannot be locked");
        Close();
        return Refuse(held ? JournalRefusal::HeldByAnotherRun : JournalRefusal::CannotLock, cause);
    }
    if (const HANDLE note = LeaveHolderNote(handle)) {
        m_holder = reinterpret_cast<intptr_t>(note);
    }
    return {};
}

bool JournalFile::Append(const std::string& text, std::string* cause) {
    const HANDLE handle = HandleOf(m_handle);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) {
        *cause = Because("cannot be examined");
        return false;
    }
    char last = '\n';
    size_t got = 0;
    if (size.QuadPart > 0 &&
        !ReadAt(static_cast<uint64_t>(size.QuadPart) - 1, &last, 1, &got, cause)) {
        return false;
    }
    const std::string whole = last != '\n' ? '\n' + text : text;
    DWORD wrote = 0;
    if (!WriteFile(handle, whole.data(), static_cast<DWORD>(whole.size()), &wrote, nullptr) ||
        wrote != whole.size()) {
        *cause = Because("cannot be written");
        return false;
    }
    if (!FlushFileBuffers(handle)) {
        *cause = Because("cannot be flushed to disk");
        return false;
    }
    return true;
}

bool JournalFile::ReadAt(uint64_t offset, char* buffer, size_t size, size_t* got,
                         std::string* cause) const {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (ReadFile(HandleOf(m_handle), buffer, static_cast<DWORD>(size), &read, &at)) {
        *got = read;
        return true;
    }
    *got = 0;
    if (GetLastError() == ERROR_HANDLE_EOF) {
        return true;
    }
    *cause = Because("cannot be read");
    return false;
}
