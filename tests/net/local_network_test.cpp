// The network of a local address, from the system's interface table, and the test whether
// an address lies in it.
#include "net/local_addresses.h"
#include "net/socket_api.h"

#include <gtest/gtest.h>

namespace {

TEST(FindLocalNetwork, LoopbackHoldsItsWholeNetwork) {
    // 127.0.0.5 is assigned to no interface, yet it is local and lies on loopback.
    for (const char* address : {"127.0.0.1", "127.0.0.5"}) {
        LocalNetwork network;
        ASSERT_TRUE(FindLocalNetwork(address, &network)) << address;
        EXPECT_EQ(network.address, inet_addr("127.0.0.1")) << address;
        EXPECT_EQ(network.netmask, inet_addr("255.0.0.0")) << address;
    }
}

TEST(FindLocalNetwork, FalseForAnAddressNoInterfaceHolds) {
    // 192.0.2.0/24 is reserved for documentation, so no interface of a test machine has it.
    for (const char* address : {"192.0.2.1", "255.255.255.255"}) {
        LocalNetwork network{1, 2};
        EXPECT_FALSE(FindLocalNetwork(address, &network)) << address;
        EXPECT_EQ(network.address, 1u) << address;
        EXPECT_EQ(network.netmask, 2u) << address;
    }
}

TEST(InLocalNetwork, AddressesInsideAndOutside) {
    struct Case {
        const char* address;
        const char* interfaceAddress;
        const char* netmask;
        bool inside;
    };
    const Case cases[] = {
        {"10.231.1.77", "10.231.1.1", "255.255.255.0", true},
        {"10.231.1.0", "10.231.1.1", "255.255.255.0", true},
        {"10.231.1.255", "10.231.1.1", "255.255.255.0", true},
        {"10.231.2.1", "10.231.1.1", "255.255.255.0", false},
        {"11.231.1.1", "10.231.1.1", "255.255.255.0", false},
        // A mask that cuts through a byte.
        {"192.168.1.5", "192.168.2.1", "255.255.252.0", true},
        {"192.168.4.5", "192.168.2.1", "255.255.252.0", false},
        {"127.200.3.4", "127.0.0.1", "255.0.0.0", true},
        {"128.0.0.1", "127.0.0.1", "255.0.0.0", false},
        // A point-to-point address holds only itself.
        {"10.0.0.1", "10.0.0.1", "255.255.255.255", true},
        {"10.0.0.2", "10.0.0.1", "255.255.255.255", false},
    };
    for (const Case& c : cases) {
        const LocalNetwork network{inet_addr(c.interfaceAddress), inet_addr(c.netmask)};
        EXPECT_EQ(InLocalNetwork(inet_addr(c.address), network), c.inside)
            << c.address << " in " << c.interfaceAddress << "/" << c.netmask;
    }
}

} // namespace
