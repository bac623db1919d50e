/*
 * Overwrites, cuts and renames files through Win32 calls, telling a sharing violation apart from
 * other failures. That distinction is made where a file is opened or moved; once a handle is held,
 * a failing step is plain Failed.
 */
#include "tests/support/file_changes.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <vector>

namespace {

// The change's result from the error of the call that failed.
FileChange Refused() {
    // Reads the thread's last error, so it must be called straight after the failed call, before
    // another one can replace the code.
    return GetLastError() == ERROR_SHARING_VIOLATION ? FileChange::SharingViolation
                                                     : FileChange::Failed;
}

// Opens the file for writing, sharing everything, as a program that means to change it would.
HANDLE OpenForWriting(const std::string& path) {
    // With all three modes shared, a violation comes from what another handle denies, not from
    // what this one does.
    return CreateFileW(Widen(path).c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

FileChange ChangeOfAnOpenImage() {
    // A constant, nothing is tried; the Linux version answers Made.
    return FileChange::SharingViolation;
}

FileChange OverwriteInPlace(const std::string& path) {
    const HANDLE file = OpenForWriting(path);
    if (file == INVALID_HANDLE_VALUE) {
        return Refused();
    }
    LARGE_INTEGER size{};
    bool written = GetFileSizeEx(file, &size) != 0;
    if (written) {
        const std::vector<char> bytes(static_cast<size_t>(size.QuadPart), 'X');
        DWORD count = 0;
        // The count is compared too, so a partial write is not taken for a full overwrite.
        written =
            WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &count, nullptr) != 0 &&
            count == bytes.size();
    }
    CloseHandle(file);
    return written ? FileChange::Made : FileChange::Failed;
}

FileChange CutShort(const std::string& path, uint64_t size) {
    const HANDLE file = OpenForWriting(path);
    if (file == INVALID_HANDLE_VALUE) {
        return Refused();
    }
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    // SetEndOfFile cuts at the current file pointer, so the pointer has to be moved first.
    const bool cut = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    return cut ? FileChange::Made : FileChange::Failed;
}

FileChange Rename(const std::string& path, const std::string& newPath) {
    // With no flags the move fails if newPath already exists.
    return MoveFileExW(Widen(path).c_str(), Widen(newPath).c_str(), 0) ? FileChange::Made
                                                                       : Refused();
}
