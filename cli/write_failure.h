// Why a write to a standard stream failed, told the same on every platform.
#pragma once

// The cause of a write that has just failed with errno error. Windows fails a write to a pipe
// whose reader went away with EINVAL ("Invalid argument"); it is told as EPIPE ("Broken pipe"),
// as POSIX systems tell it. Call before any other call that may fail.
int CauseOfFailedWrite(int error);
