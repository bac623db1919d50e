#include "net/multicast.h"

#include "net/socket_api.h"
#include "net/socket_utils.h"

namespace {

uint32_t InterfaceAddress(const char* localAddress) {
    return localAddress != nullptr ? ResolveHost(localAddress) : htonl(INADDR_ANY);
}

int SetMembership(Socket s, int option, uint32_t group, uint32_t interfaceAddress) {
    ip_mreq request{};
    request.imr_multiaddr.s_addr = group;
    request.imr_interface.s_addr = interfaceAddress;
    int result =
        setsockopt(s, IPPROTO_IP, option, reinterpret_cast<const char*>(&request), sizeof request);
    return result < 0 ? -1 : 0;
}

} // namespace

MulticastResult OpenMulticastSocket(const char* localAddress, uint16_t port, uint32_t group,
                                    int ttl) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = InterfaceAddress(localAddress);

    const Socket s = OpenSocket(SOCK_DGRAM);
    if (s == kNoSocket) {
        return {};
    }
    if (port == 0) {
        return {s, MulticastFailure::None};
    }
    if (BindMulticastEndpoint(s, local) < 0) {
        closesocket(s);
        return {.failure = MulticastFailure::BindFailed};
    }
    if (JoinGroup(localAddress, s, group) != 0) {
        closesocket(s);
        return {.failure = MulticastFailure::JoinFailed};
    }
    if (ttl > 0) {
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<const char*>(&ttl),
                   sizeof ttl);
    }
    return {s, MulticastFailure::None};
}

int JoinGroup(const char* localAddress, Socket s, uint32_t group) {
    return SetMembership(s, IP_ADD_MEMBERSHIP, group, InterfaceAddress(localAddress));
}

// The interface is left open: the first membership of the group goes, whichever interface
// it was made on. Linux refuses that (ENODEV) when no route leads to the group, as in a
// namespace with only loopback; closing the socket ends the membership all the same.
int LeaveGroup(Socket s, uint32_t group) {
    return SetMembership(s, IP_DROP_MEMBERSHIP, group, htonl(INADDR_ANY));
}
