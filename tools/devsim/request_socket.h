// The socket on which a simulated device hears discovery requests.
#pragma once

#include "net/socket_utils.h"

#include <cstdint>

// A UDP socket on DISCOVERY_REQUEST_PORT, member of `group` (network order) on the
// interface that holds interfaceAddress, receiving the group's datagrams from that
// interface only. Several of these may coexist, as devices on one segment do.
// The socket, or kNoSocket when it cannot be created, bound or joined.
Socket OpenRequestSocket(uint32_t interfaceAddress, uint32_t group);
