// A socket handle as POSIX systems have it: a file descriptor.
#pragma once

using Socket = int;
inline constexpr Socket kNoSocket = -1;
