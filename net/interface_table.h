// The IPv4 addresses assigned to the system's interfaces, as its interface table lists them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct InterfaceAddress {
    uint32_t address = 0; // network byte order
    uint32_t netmask = 0; // network byte order
    bool loopback = false;
    std::string name; // the system's name of the interface, UTF-8
};

// False when the table cannot be read.
bool ReadInterfaceTable(std::vector<InterfaceAddress>* addresses);
