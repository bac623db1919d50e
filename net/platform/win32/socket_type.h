// A socket handle as Windows Sockets has it: SOCKET, a pointer-sized unsigned integer, named
// here without <winsock2.h>, which code that speaks the class library's window vocabulary
// (the dialog's) cannot include; socket_platform.h holds it to the real one.
#pragma once

#include <cstdint>

using Socket = std::uintptr_t;
inline constexpr Socket kNoSocket = ~Socket{0}; // INVALID_SOCKET
