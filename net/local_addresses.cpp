/*
 * Joins the ordered list of local addresses with the interface table, and finds the network that a
 * given local address lies in. Both lookups read the table afresh on each call, so they follow
 * interfaces that come and go.
 */
#include "net/local_addresses.h"
#include "net/interface_table.h"
#include "net/socket_api.h"
#include "net/socket_utils.h"

namespace {

std::string DottedText(uint32_t address) {
    in_addr value{};
    value.s_addr = address;
    // inet_ntoa reuses its buffer, so the text is copied into the returned string at once.
    return inet_ntoa(value);
}

} // namespace

std::vector<LocalInterface> LocalInterfaces() {
    std::vector<InterfaceAddress> table;
    if (!ReadInterfaceTable(&table)) {
        // Without a table the addresses are still listed, with netmask and name left empty.
        table.clear();
    }
    std::vector<LocalInterface> interfaces;
    for (std::string& address : LocalInterfaceAddresses()) {
        LocalInterface local{std::move(address), "", ""};
        for (const InterfaceAddress& entry : table) {
            if (DottedText(entry.address) == local.address) {
                local.netmask = DottedText(entry.netmask);
                local.name = entry.name;
                break;
            }
        }
        interfaces.push_back(std::move(local));
    }
    return interfaces;
}

bool FindLocalNetwork(const char* localAddress, LocalNetwork* network) {
    const uint32_t address = ResolveHost(localAddress);
    std::vector<InterfaceAddress> table;
    if (address == INADDR_NONE || !ReadInterfaceTable(&table)) {
        return false;
    }
    const InterfaceAddress* holder = nullptr;
    for (const InterfaceAddress& entry : table) {
        // An exact match ends the search and replaces a loopback interface found earlier, so the
        // table's order does not matter.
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
