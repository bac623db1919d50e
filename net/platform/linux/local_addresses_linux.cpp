/*
 * Lists the system's IPv4 interface addresses twice over from getifaddrs: as ordered texts to
 * choose from, and as a table with netmasks and names. The two filter differently: the table also
 * holds interfaces that are down, but leaves out entries without a netmask. A caller that matches
 * one against the other must therefore expect an address with no entry.
 */
#include "net/interface_table.h"
#include "net/local_addresses.h"
#include "net/socket_api.h"

#include <ifaddrs.h>
#include <net/if.h>

// The host name usually maps only to a loopback alias here, so the list comes from the
// interfaces themselves: IPv4 addresses of those that are up, in the system's order, with
// loopback addresses last.
std::vector<std::string> LocalInterfaceAddresses() {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return {};
    }
    std::vector<std::string> addresses;
    std::vector<std::string> loopback;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs gives one entry per address, not per interface, and ifa_addr may be null, so
        // that is tested before the family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            (entry->ifa_flags & IFF_UP) == 0) {
            continue;
        }
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text,
                  sizeof text);
        ((entry->ifa_flags & IFF_LOOPBACK) != 0 ? loopback : addresses).emplace_back(text);
    }
    freeifaddrs(list);
    // Appending keeps the system's order within each group.
    addresses.insert(addresses.end(), loopback.begin(), loopback.end());
    return addresses;
}

bool ReadInterfaceTable(std::vector<InterfaceAddress>* addresses) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    // Cleared only once the read has succeeded, so a failure leaves the caller's vector as it was.
    addresses->clear();
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET ||
            entry->ifa_netmask == nullptr) {
            continue;
        }
        addresses->push_back(InterfaceAddress{
            reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr,
            reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr,
            (entry->ifa_flags & IFF_LOOPBACK) != 0, entry->ifa_name});
    }
    // The names were copied into strings above, so nothing in the table points into the freed
    // list.
    freeifaddrs(list);
    return true;
}
