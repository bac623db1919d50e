#include "local_addresses.h"
#include "socket_api.h"

#include <cstring>

// Every address the host name resolves to, in the order of the host entry.
std::vector<std::string> LocalInterfaceAddresses() {
    char name[128] = {};
    if (gethostname(name, sizeof name) != 0) {
        return {};
    }
    const hostent* entry = gethostbyname(name);
    if (entry == nullptr || entry->h_addr_list == nullptr) {
        return {};
    }
    std::vector<std::string> addresses;
    for (char** address = entry->h_addr_list; *address != nullptr; ++address) {
        in_addr value;
        std::memcpy(&value, *address, sizeof value);
        addresses.emplace_back(inet_ntoa(value));
    }
    return addresses;
}
