#include "tools/devsim/request_socket.h"

#include "net/socket_api.h"
#include "protocol/discovery_wire.h"

// Linux hands a socket bound to a unicast address no group traffic, so the socket is bound
// to the group itself (nothing sent to a unicast address reaches it) and takes only the
// memberships it made itself, not every group some other socket joined.
Socket OpenRequestSocket(uint32_t interfaceAddress, uint32_t group) {
    const Socket s = OpenSocket(SOCK_DGRAM);
    if (s == kNoSocket) {
        return kNoSocket;
    }
    const int on = 1;
    const int off = 0;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(DISCOVERY_REQUEST_PORT);
    local.sin_addr.s_addr = group;
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = group;
    membership.imr_interface.s_addr = interfaceAddress;
    if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) < 0 ||
        bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0 ||
        setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) < 0) {
        closesocket(s);
        return kNoSocket;
    }
    return s;
}
