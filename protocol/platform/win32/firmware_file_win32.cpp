#include "protocol/firmware_file.h"
#include "utf16/last_error_text.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

const char* Unsendable(const struct _stat64& info) {
    return UnsendableFile((info.st_mode & _S_IFMT) == _S_IFREG, info.st_size);
}

HANDLE HandleOf(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

} // namespace

bool OpenFirmwareFile(const char* path, FirmwareFile* file, std::string* cause) {
    std::wstring widePath;
    if (!WidenExactly(path, &widePath)) {
        return RefuseFirmwareFile(cause, "the name is not valid UTF-8");
    }
    // Checked before opening too, in the C runtime's words: a folder or a device is named as
    // such, not by the error of opening it as a file.
    struct _stat64 info {};
    if (_wstat64(widePath.c_str(), &info) != 0) {
        return RefuseFirmwareFile(cause, std::strerror(errno));
    }
    if (const char* problem = Unsendable(info)) {
        return RefuseFirmwareFile(cause, problem);
    }
    // Sharing reading only: while the image is open nobody may write to it, shorten it or
    // rename it, so every device of a run gets the bytes that were checked.
    const HANDLE handle = CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return RefuseFirmwareFile(cause, LastErrorText().c_str());
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) {
        const std::string problem = LastErrorText();
        CloseHandle(handle);
        return RefuseFirmwareFile(cause, problem.c_str());
    }
    if (const char* problem =
            UnsendableFile(GetFileType(handle) == FILE_TYPE_DISK, size.QuadPart)) {
        CloseHandle(handle);
        return RefuseFirmwareFile(cause, problem);
    }
    *file = FirmwareFile(reinterpret_cast<intptr_t>(handle), static_cast<uint32_t>(size.QuadPart));
    return true;
}

void FirmwareFile::Close() {
    if (m_handle != -1) {
        CloseHandle(HandleOf(m_handle));
        m_handle = -1;
    }
}

bool FirmwareFile::ReadAt(uint64_t offset, char* buffer, size_t count, std::string* cause) const {
    while (count > 0) {
        // The offset goes with each read, so reads from several threads share no position.
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        const DWORD wanted = count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
        if (!ReadFile(HandleOf(m_handle), buffer, wanted, &got, &at)) {
            if (GetLastError() == ERROR_HANDLE_EOF) {
                got = 0;
            } else {
                return RefuseFirmwareFile(cause,
                                          ("reading the file failed: " + LastErrorText()).c_str());
            }
        }
        if (got == 0) {
            return RefuseFirmwareFile(cause, "the file became shorter while it was read");
        }
        buffer += got;
        count -= got;
        offset += got;
    }
    return true;
}

bool FirmwareFile::SizeChanged() const {
    LARGE_INTEGER size{};
    return !GetFileSizeEx(HandleOf(m_handle), &size) || size.QuadPart != m_size;
}
