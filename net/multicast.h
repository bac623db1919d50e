// The UDP endpoint a device search talks through: bound to one local interface address
// and port, member of an IPv4 multicast group on that interface.
#pragma once

#include <cstdint>

// The socket; -1 no socket; -2 bind failed; -3 joining the group failed.
// localAddress may be null (any interface). group is in network byte order.
// Port 0 returns an unbound socket with no membership.
int OpenMulticastSocket(const char* localAddress, uint16_t port, uint32_t group, int ttl);

// 0, or -1 when setsockopt fails.
int JoinGroup(const char* localAddress, int s, uint32_t group);
int LeaveGroup(int s, uint32_t group);

// Receives one datagram into buffer. A datagram longer than length yields length
// (its first bytes), on every platform. Negative on failure.
int ReceiveDatagram(int s, char* buffer, int length);
