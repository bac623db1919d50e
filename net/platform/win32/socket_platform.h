// Windows Sockets 2; the network code uses its BSD-style calls directly.
#pragma once

#include "socket_type.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <type_traits>

static_assert(std::is_same_v<Socket, SOCKET>, "Socket is Winsock's own handle type");
static_assert(kNoSocket == INVALID_SOCKET);

inline constexpr int kSendFlags = 0;
