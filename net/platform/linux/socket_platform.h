// POSIX sockets under the Winsock names the network code is written with.
#pragma once

#include "socket_type.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

inline int closesocket(Socket s) {
    return close(s);
}
inline int ioctlsocket(Socket s, unsigned long request, unsigned long* argp) {
    int value = static_cast<int>(*argp);
    return ioctl(s, request, &value);
}

// A peer that has gone away must fail the send, not raise SIGPIPE.
inline constexpr int kSendFlags = MSG_NOSIGNAL;
