#include "net/local_addresses.h"
#include "net/interface_table.h"
#include "net/socket_api.h"
#include "net/socket_utils.h"

bool FindLocalNetwork(const char* localAddress, LocalNetwork* network) {
    const uint32_t address = ResolveHost(localAddress);
    std::vector<InterfaceAddress> table;
    if (address == INADDR_NONE || !ReadInterfaceTable(&table)) {
        return false;
    }
    const InterfaceAddress* holder = nullptr;
    for (const InterfaceAddress& entry : table) {
        if (entry.address == address) {
            holder = &entry;
            break;
        }
        // The whole network of a loopback interface is local, not only its own address.
        if (holder == nullptr && entry.loopback &&
            InLocalNetwork(address, LocalNetwork{entry.address, entry.netmask})) {
            holder = &entry;
        }
    }
    if (holder == nullptr) {
        return false;
    }
    *network = LocalNetwork{holder->address, holder->netmask};
    return true;
}

bool InLocalNetwork(uint32_t address, const LocalNetwork& network) {
    return ((address ^ network.address) & network.netmask) == 0;
}
