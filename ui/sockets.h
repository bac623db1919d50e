// The socket calls the dialog makes itself. They live in a file of their own because the
// platform's socket header and the class library's window vocabulary cannot share one.
#pragma once

// The socket library (Winsock 1.1 where there is one), started while the dialog exists.
void StartSockets();
void StopSockets();
