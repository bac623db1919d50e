/*
 * Checks OpenMulticastSocket and ReceiveDatagram with real sockets on 127.0.0.1. Endpoints mostly
 * take a port that FreeUdpPort has just released, and SendThroughLoopback sends to them and reads
 * the outcome through Receive. Tests that depend on how a bound address filters traffic ask
 * BindEmulationGap first and skip when it gives a reason.
 */
#include "net/multicast.h"
#include "net/socket_utils.h"
#include "tests/net/emulation.h"
#include "tests/net/loopback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const uint32_t kGroup = inet_addr("234.200.200.1");

int MulticastTtl(Socket s) {
    int ttl = 0;
    socklen_t length = sizeof ttl;
    getsockopt(s, IPPROTO_IP, IP_MULTICAST_TTL, reinterpret_cast<char*>(&ttl), &length);
    return ttl;
}

// The wait ends after a second, so a lost datagram shows up as "(nothing)" in the comparison
// instead of hanging the test. An error has a text of its own, which keeps it apart from an empty
// datagram.
std::string Receive(Socket s) {
    if (WaitReady(s, 0, 1000) != 0) {
        return "(nothing)";
    }
    char buffer[100] = {};
    const int length = ReceiveDatagram(s, buffer, sizeof buffer);
    return length < 0 ? "(error)" : std::string(buffer, static_cast<size_t>(length));
}

TEST(OpenMulticastSocket, SecondEndpointOnTheSameAddressAndPortFails) {
    const uint16_t port = FreeUdpPort();
    OwnedSocket first(OpenMulticastSocket("127.0.0.1", port, kGroup, 1).socket);
    ASSERT_NE(first.Get(), kNoSocket);
    // While first holds the address and port, a second open must stop at bind rather than share
    // them.
    EXPECT_EQ(OpenMulticastSocket("127.0.0.1", port, kGroup, 1).failure,
              MulticastFailure::BindFailed);
    // Closing the first endpoint must free the pair at once, so the same call succeeds again.
    first.Reset();
    OwnedSocket again(OpenMulticastSocket("127.0.0.1", port, kGroup, 1).socket);
    EXPECT_NE(again.Get(), kNoSocket);
}

TEST(OpenMulticastSocket, AddressNotOfThisHostFailsToBind) {
    if (const std::string gap = BindEmulationGap(); !gap.empty()) {
        GTEST_SKIP() << gap;
    }
    // The all-ones text does not resolve; the other address belongs to no interface here.
    for (const char* local : {"255.255.255.255", "10.255.255.1"}) {
        EXPECT_EQ(OpenMulticastSocket(local, FreeUdpPort(), kGroup, 1).failure,
                  MulticastFailure::BindFailed)
            << local;
    }
}

TEST(OpenMulticastSocket, AddressThatIsNoGroupFailsToJoin) {
    EXPECT_EQ(OpenMulticastSocket("127.0.0.1", FreeUdpPort(), inet_addr("127.0.0.1"), 1).failure,
              MulticastFailure::JoinFailed);
}

TEST(OpenMulticastSocket, PortZeroGivesAnUnboundSocketWithoutMembership) {
    OwnedSocket s(OpenMulticastSocket("127.0.0.1", 0, kGroup, 9).socket);
    ASSERT_NE(s.Get(), kNoSocket);
    // The temporary owner lives to the end of the full expression, so the handle is still open
    // while its default is read.
    const int defaultTtl = MulticastTtl(OwnedSocket(OpenSocket(SOCK_DGRAM)).Get());
    // A time to live of 9 was passed above; finding the default shows that port 0 leaves this
    // option alone.
    EXPECT_EQ(MulticastTtl(s.Get()), defaultTtl);
    // Still free to bind, and joining is not refused as a repeat.
    sockaddr_in local = LoopbackEndpoint(0);
    EXPECT_EQ(bind(s.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    EXPECT_EQ(JoinGroup("127.0.0.1", s.Get(), kGroup), 0);
}

TEST(OpenMulticastSocket, SetsOnlyAPositiveTimeToLive) {
    const int platformDefault = MulticastTtl(OwnedSocket(OpenSocket(SOCK_DGRAM)).Get());
    struct Case {
        int ttl;
        int expected;
    };
    // Both 0 and -3 must leave the option untouched. A 0 that was really set would keep group
    // datagrams on the host.
    const Case cases[] = {{7, 7}, {1, 1}, {0, platformDefault}, {-3, platformDefault}};
    for (const Case& c : cases) {
        OwnedSocket s(OpenMulticastSocket("127.0.0.1", FreeUdpPort(), kGroup, c.ttl).socket);
        ASSERT_NE(s.Get(), kNoSocket);
        EXPECT_EQ(MulticastTtl(s.Get()), c.expected) << c.ttl;
    }
}

// Sends text to port through 127.0.0.1, as a device on the loopback network would, and
// returns what the endpoint received.
std::string SendThroughLoopback(Socket endpoint, uint32_t to, uint16_t port,
                                const std::string& text) {
    OwnedSocket sender(OpenSocket(SOCK_DGRAM));
    const sockaddr_in from = LoopbackEndpoint(0);
    EXPECT_EQ(bind(sender.Get(), reinterpret_cast<const sockaddr*>(&from), sizeof from), 0);
    sockaddr_in destination = LoopbackEndpoint(port);
    destination.sin_addr.s_addr = to;
    EXPECT_EQ(sendto(sender.Get(), text.data(), static_cast<int>(text.size()), 0,
                     reinterpret_cast<const sockaddr*>(&destination), sizeof destination),
              static_cast<int>(text.size()));
    return Receive(endpoint);
}

TEST(OpenMulticastSocket, ReceivesDatagramsAddressedToTheLocalAddress) {
    const uint16_t port = FreeUdpPort();
    OwnedSocket endpoint(OpenMulticastSocket("127.0.0.1", port, kGroup, 1).socket);
    ASSERT_NE(endpoint.Get(), kNoSocket);
    EXPECT_EQ(SendThroughLoopback(endpoint.Get(), LoopbackAddress(), port, "to address"),
              "to address");
}

TEST(OpenMulticastSocket, ReceivesGroupDatagramsThroughTheLocalAddress) {
    if (const std::string gap = BindEmulationGap(); !gap.empty()) {
        GTEST_SKIP() << gap;
    }
    const uint16_t port = FreeUdpPort();
    OwnedSocket endpoint(OpenMulticastSocket("127.0.0.1", port, kGroup, 1).socket);
    ASSERT_NE(endpoint.Get(), kNoSocket);
    EXPECT_EQ(SendThroughLoopback(endpoint.Get(), kGroup, port, "to group"), "to group");
    // Membership must not cost the endpoint its directly addressed datagrams, so the same socket
    // is tried with both kinds.
    EXPECT_EQ(SendThroughLoopback(endpoint.Get(), LoopbackAddress(), port, "to address"),
              "to address");
}

TEST(ReceiveDatagram, LongDatagramGivesItsFirstBytes) {
    const uint16_t port = FreeUdpPort();
    OwnedSocket endpoint(OpenMulticastSocket("127.0.0.1", port, kGroup, 1).socket);
    ASSERT_NE(endpoint.Get(), kNoSocket);
    OwnedSocket sender(OpenSocket(SOCK_DGRAM));
    const sockaddr_in to = LoopbackEndpoint(port);
    const std::string datagram(100, 'L');
    ASSERT_EQ(sendto(sender.Get(), datagram.data(), 100, 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof to),
              100);
    // Waiting first makes the next result depend on the cut alone, not on a datagram still on its
    // way.
    ASSERT_EQ(WaitReady(endpoint.Get(), 0, 1000), 0);
    char buffer[76] = {};
    // The buffer is 24 bytes short of the 100 sent. The result must be the 76 bytes stored and not
    // an error, although a plain recvfrom on Windows fails with WSAEMSGSIZE here.
    EXPECT_EQ(ReceiveDatagram(endpoint.Get(), buffer, sizeof buffer), 76);
    EXPECT_EQ(std::string(buffer, 76), datagram.substr(0, 76));
}

} // namespace
