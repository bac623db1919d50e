// The UDP endpoint a device search talks through: bound to one local interface address
// and port, member of an IPv4 multicast group on that interface.
#pragma once

#include "socket_type.h"

#include <cstdint>

// Why OpenMulticastSocket gave no socket.
enum class MulticastFailure {
    None,
    NoSocket,   // no socket could be created
    BindFailed, // the address is not this host's, or the port is taken there
    JoinFailed, // the group could not be joined on that interface
};

// The endpoint, which the caller closes, or why there is none.
struct MulticastResult {
    Socket socket = kNoSocket;
    MulticastFailure failure = MulticastFailure::NoSocket;

    bool Opened() const { return failure == MulticastFailure::None; }
};

// localAddress may be null (any interface). group is in network byte order.
// Port 0 gives an unbound socket with no membership.
MulticastResult OpenMulticastSocket(const char* localAddress, uint16_t port, uint32_t group,
                                    int ttl);

// 0, or -1 when setsockopt fails.
int JoinGroup(const char* localAddress, Socket s, uint32_t group);
int LeaveGroup(Socket s, uint32_t group);

// Receives one datagram into buffer. A datagram longer than length yields length
// (its first bytes), on every platform. Negative on failure.
int ReceiveDatagram(Socket s, char* buffer, int length);
