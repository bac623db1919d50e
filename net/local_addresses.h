// The PC's local IPv4 interface addresses, as dotted texts, in the order a technician picks from;
// and the network each of them lies in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

std::vector<std::string> LocalInterfaceAddresses();

// A local address with what the interface table says of it.
struct LocalInterface {
    std::string address; // dotted
    std::string netmask; // dotted; empty when the table does not list the address
    std::string name;    // the interface's name ("eth0", "Ethernet 2"); empty likewise
};

// LocalInterfaceAddresses(), in its order, each with its netmask and interface name.
std::vector<LocalInterface> LocalInterfaces();

// An interface's address and netmask, both in network byte order.
struct LocalNetwork {
    uint32_t address = 0;
    uint32_t netmask = 0;
};

// The network of the interface that holds localAddress (dotted IPv4 or host name, resolved as
// a search resolves it): the interface the address is assigned to, else a loopback interface
// whose network holds it (127.0.0.5 lies on the one with 127.0.0.1/8). False when no interface
// holds it or the interface table cannot be read.
bool FindLocalNetwork(const char* localAddress, LocalNetwork* network);

// Whether address (network byte order) lies in network.
bool InLocalNetwork(uint32_t address, const LocalNetwork& network);
