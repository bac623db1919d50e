/*
 * Answers two questions about this PC's IPv4 addresses. The plain list of texts comes from
 * resolving the PC's own host name, which needs Winsock started, and the detailed table comes from
 * the IP helper library's adapter list. The two share no state. The list gives a failure as an
 * empty vector, while the table returns false and so keeps a failed query apart from an empty one.
 */
#include "net/interface_table.h"
#include "net/local_addresses.h"
#include "net/socket_api.h"
#include "utf16/utf16.h"

#include <iphlpapi.h>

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
        // The host entry gives each address as raw bytes behind a char pointer, so they are copied
        // rather than read through a cast pointer that may be misaligned.
        std::memcpy(&value, *address, sizeof value);
        addresses.emplace_back(inet_ntoa(value));
    }
    return addresses;
}

bool ReadInterfaceTable(std::vector<InterfaceAddress>* addresses) {
    // The table can grow between the call that sizes the buffer and the one that fills it.
    ULONG size = 16384;
    std::vector<unsigned char> buffer;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    // An overflow writes the needed size into size, which the next pass allocates. A table still
    // growing after four tries ends as a failure.
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        result = GetAdaptersAddresses(
            AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    if (result != NO_ERROR && result != ERROR_NO_DATA) {
        return false;
    }
    // Cleared only once the query has succeeded, so a false result leaves the caller's entries as
    // they were.
    addresses->clear();
    if (result == ERROR_NO_DATA) {
        return true;
    }
    for (auto* adapter = reinterpret_cast<const IP_ADAPTER_ADDRESSES*>(buffer.data());
         adapter != nullptr; adapter = adapter->Next) {
        for (const IP_ADAPTER_UNICAST_ADDRESS* unicast = adapter->FirstUnicastAddress;
             unicast != nullptr; unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET ||
                unicast->OnLinkPrefixLength > 32) {
                continue;
            }
            // A prefix of 24 shifts by 8 and gives 0xFFFFFF00, that is 255.255.255.0. Prefix 0 is
            // handled apart because shifting 32 bits by 32 is undefined.
            const ULONG prefix = unicast->OnLinkPrefixLength;
            addresses->push_back(InterfaceAddress{
                reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr,
                htonl(prefix == 0 ? 0 : 0xFFFFFFFFu << (32 - prefix)),
                adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK, Narrow(adapter->FriendlyName)});
        }
    }
    return true;
}
