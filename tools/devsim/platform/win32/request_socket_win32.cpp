#include "tools/devsim/request_socket.h"

#include "net/socket_api.h"
#include "protocol/discovery_wire.h"

// Bound to the wildcard address: Winsock hands such a socket the group's datagrams from the
// interface it joined on, and so does Wine, whose sockets bound to one unicast address hear
// no group traffic at all. Address reuse lets several devices listen on one port.
Socket OpenRequestSocket(uint32_t interfaceAddress, uint32_t group) {
    const Socket s = OpenSocket(SOCK_DGRAM);
    if (s == kNoSocket) {
        return kNoSocket;
    }
    const BOOL on = TRUE;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(DISCOVERY_REQUEST_PORT);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = group;
    membership.imr_interface.s_addr = interfaceAddress;
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0 ||
        setsockopt(s, IPPROTO_IP, IP_ADD_MEMBERSHIP, reinterpret_cast<const char*>(&membership),
                   sizeof membership) < 0) {
        closesocket(s);
        return kNoSocket;
    }
    return s;
}
