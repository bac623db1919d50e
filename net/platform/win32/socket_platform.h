// Windows Sockets 2; the network code uses its BSD-style calls directly.
#pragma once

#include <winsock2.h>
#include <ws2tcpip.h>

inline constexpr int kSendFlags = 0;
