#include "fleet/journal_file.h"

#include "utf16/last_error_text.h"
#include "utf16/utf16.h"

#include <windows.h>

namespace {

HANDLE HandleOf(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

bool Fail(std::string* cause, const char* what) {
    *cause = std::string(what) + ": " + LastErrorText();
    return false;
}

// The journal's lock, held while this lives. Windows locks keep others from the bytes they
// cover, so the lock covers one byte far beyond any journal's end, where nobody reads.
class Locked {
public:
    explicit Locked(HANDLE handle) : m_handle(handle) {
        OVERLAPPED at = Far();
        m_held = LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
    }
    ~Locked() {
        if (m_held) {
            OVERLAPPED at = Far();
            UnlockFileEx(m_handle, 0, 1, 0, &at);
        }
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    bool Held() const { return m_held; }

private:
    static OVERLAPPED Far() {
        OVERLAPPED at{};
        at.OffsetHigh = 0x40000000; // 4 EiB
        return at;
    }

    HANDLE m_handle;
    bool m_held = false;
};

bool ReadAt(HANDLE handle, uint64_t offset, char* buffer, DWORD count, DWORD* got) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (ReadFile(handle, buffer, count, got, &at)) {
        return true;
    }
    *got = 0;
    return GetLastError() == ERROR_HANDLE_EOF;
}

bool EndsTorn(HANDLE handle, bool* torn, std::string* cause) {
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) {
        return Fail(cause, "cannot be examined");
    }
    char last = '\n';
    DWORD got = 0;
    if (size.QuadPart > 0 &&
        !ReadAt(handle, static_cast<uint64_t>(size.QuadPart) - 1, &last, 1, &got)) {
        return Fail(cause, "cannot be read");
    }
    *torn = last != '\n';
    return true;
}

} // namespace

void JournalFile::Close() {
    if (m_handle != -1) {
        CloseHandle(HandleOf(m_handle));
        m_handle = -1;
    }
}

bool JournalFile::Open(const std::string& path, std::string* cause) {
    Close();
    std::wstring widePath;
    if (!WidenExactly(path, &widePath)) {
        *cause = "cannot be opened: the name is not valid UTF-8";
        return false;
    }
    // Appending only: every write lands at the end, whoever else appends meanwhile.
    const HANDLE handle = CreateFileW(widePath.c_str(), FILE_APPEND_DATA | GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return Fail(cause, "cannot be opened");
    }
    m_handle = reinterpret_cast<intptr_t>(handle);
    if (!Locked(handle).Held()) {
        Fail(cause, "cannot be locked");
        Close();
        return false;
    }
    return true;
}

bool JournalFile::Append(const std::string& text, std::string* cause) {
    const HANDLE handle = HandleOf(m_handle);
    const Locked lock(handle);
    if (!lock.Held()) {
        return Fail(cause, "cannot be locked");
    }
    bool torn = false;
    if (!EndsTorn(handle, &torn, cause)) {
        return false;
    }
    const std::string whole = torn ? '\n' + text : text;
    DWORD wrote = 0;
    if (!WriteFile(handle, whole.data(), static_cast<DWORD>(whole.size()), &wrote, nullptr) ||
        wrote != whole.size()) {
        return Fail(cause, "cannot be written");
    }
    if (!FlushFileBuffers(handle)) {
        return Fail(cause, "cannot be flushed to disk");
    }
    return true;
}

bool JournalFile::ReadAll(std::string* text, std::string* cause) const {
    const HANDLE handle = HandleOf(m_handle);
    const Locked lock(handle);
    if (!lock.Held()) {
        return Fail(cause, "cannot be locked");
    }
    text->clear();
    char buffer[65536];
    for (DWORD got = 1; got > 0;) {
        if (!ReadAt(handle, text->size(), buffer, sizeof buffer, &got)) {
            return Fail(cause, "cannot be read");
        }
        text->append(buffer, got);
    }
    return true;
}
