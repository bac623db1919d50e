#include "net/multicast.h"
#include "net/socket_api.h"

#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <string>

// Linux hands group datagrams only to sockets bound to the wildcard (or the group) address,
// and sends them out of the interface the routing table picks, not the bound address's. So
// an endpoint for a local address binds the wildcard address on that address's interface
// alone, and sends group datagrams through that address.

namespace {

bool IsLocalAddress(uint32_t address) {
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0) {
        return false;
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    const bool bound = bind(probe, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0;
    close(probe);
    return bound;
}

uint32_t AddressOf(const sockaddr* address) {
    return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
}

// The interface that carries address: the one it is assigned to, else (for the rest of a
// local range such as 127.0.0.0/8) the one whose network holds it. Empty when not local.
std::string InterfaceHolding(uint32_t address) {
    if (address == INADDR_NONE || !IsLocalAddress(address)) {
        return {};
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::string exact;
    std::string network;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            entry->ifa_netmask == nullptr) {
            continue;
        }
        const uint32_t mask = AddressOf(entry->ifa_netmask);
        if (AddressOf(entry->ifa_addr) == address && exact.empty()) {
            exact = entry->ifa_name;
        } else if (((AddressOf(entry->ifa_addr) ^ address) & mask) == 0 && network.empty()) {
            network = entry->ifa_name;
        }
    }
    freeifaddrs(list);
    return exact.empty() ? network : exact;
}

} // namespace

int BindMulticastEndpoint(Socket s, const sockaddr_in& local) {
    sockaddr_in wildcard = local;
    if (local.sin_addr.s_addr != htonl(INADDR_ANY)) {
        const std::string device = InterfaceHolding(local.sin_addr.s_addr);
        if (device.empty() ||
            setsockopt(s, SOL_SOCKET, SO_BINDTODEVICE, device.c_str(), device.size()) < 0 ||
            setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, &local.sin_addr, sizeof local.sin_addr) <
                0) {
            return -1;
        }
        // Only the groups this socket joined, not every group joined on the host.
        const int all = 0;
        if (setsockopt(s, IPPROTO_IP, IP_MULTICAST_ALL, &all, sizeof all) < 0) {
            return -1;
        }
        wildcard.sin_addr.s_addr = htonl(INADDR_ANY);
    }
    return bind(s, reinterpret_cast<const sockaddr*>(&wildcard), sizeof wildcard);
}

int ReceiveDatagram(Socket s, char* buffer, int length) {
    for (;;) {
        const ssize_t received = recv(s, buffer, static_cast<size_t>(length), 0);
        if (received >= 0 || errno != EINTR) {
            return static_cast<int>(received);
        }
    }
}
