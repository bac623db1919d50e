/*
 * Goes through descriptors 0 to 2 and puts the null device behind each one whose system handle is
 * missing or unusable.
 */
#include "cli/standard_streams.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

namespace {

// Whether the process was given a usable handle for the standard stream.
bool HasHandle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    // GetFileType answers FILE_TYPE_UNKNOWN both for an odd type and for a failure; only the last
    // error tells them apart, so an older one must be cleared first.
    SetLastError(NO_ERROR);
    return GetFileType(handle) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR;
}

} // namespace

void PrepareStandardStreams() {
    const DWORD handles[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int fd = 0; fd <= 2; ++fd) {
        if (HasHandle(handles[fd])) {
            continue;
        }
        const int null = _open("NUL", _O_RDONLY | _O_BINARY);
        // _open may hand out fd itself when that number is free; closing it then would undo the
        // repair.
        if (null >= 0 && null != fd) {
            _dup2(null, fd);
            _close(null);
        }
    }
}
