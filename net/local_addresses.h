// The PC's local IPv4 interface addresses, as dotted texts, in the order a technician picks from.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> LocalInterfaceAddresses();
