#include "cli/write_failure.h"

#include <windows.h>

#include <cerrno>

// The C runtime leaves the system's error of the failed WriteFile in place, and turns the two
// that say the reader has gone into EINVAL (ERROR_NO_DATA) and EPIPE (ERROR_BROKEN_PIPE).
int CauseOfFailedWrite(int error) {
    const DWORD system = GetLastError();
    const bool readerGone = system == ERROR_NO_DATA || system == ERROR_BROKEN_PIPE;
    return (error == EINVAL || error == EPIPE) && readerGone ? EPIPE : error;
}
