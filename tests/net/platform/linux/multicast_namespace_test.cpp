// A PC with two interfaces, each leading to its own device network:
//   pc: qa 10.231.1.1/24 <-> d1: qa 10.231.1.2/24
//   pc: qb 10.231.2.1/24 <-> d2: qb 10.231.2.2/24
// An endpoint opened for one interface must talk and listen through that interface only, and
// each local address lies in the network of its own interface.
#include "net/local_addresses.h"
#include "net/multicast.h"
#include "net/socket_utils.h"
#include "tests/net/loopback.h"
#include "tests/netns/netns.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char* const kGroupText = "234.200.200.1";
const uint32_t kGroup = inet_addr(kGroupText);
// Endpoints on the PC bind kPort, while the devices listen for requests on kRequestPort.
constexpr uint16_t kPort = 54361;
constexpr uint16_t kRequestPort = 54362;

// Builds the two links anew for each test and offers helpers for both ends. Sockets are created
// inside short InNamespace scopes and used after them, which works because a Linux socket stays in
// the namespace where it was created.
class TwoInterfaces : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string reason = TestNetwork::Unavailable(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        m_pc = m_namespaces.Add("pc");
        m_d1 = m_namespaces.Add("d1");
        m_d2 = m_namespaces.Add("d2");
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on both
        // links.
        ASSERT_FALSE(m_pc.empty() || m_d1.empty() || m_d2.empty());
        ASSERT_TRUE(Link("qa", "10.231.1", m_d1));
        ASSERT_TRUE(Link("qb", "10.231.2", m_d2));
        // d2 reaches the PC's first address through the second link: such datagrams
        // arrive at the PC through qb although they are addressed to qa's address.
        ASSERT_TRUE(TestNetwork::Ip("-n " + m_d2 + " route add 10.231.1.0/24 dev qb"));
    }

    bool Link(const std::string& device, const std::string& network, const std::string& peer) {
        return m_namespaces.Link(m_pc, network + ".1/24", peer, network + ".2/24", device);
    }

    // A device-side socket in namespace ns bound to address, listening on port for the group.
    static OwnedSocket DeviceSocket(const std::string& ns, const char* address, uint16_t port) {
        InNamespace inside(ns);
        EXPECT_TRUE(inside.Entered());
        OwnedSocket s(OpenSocket(SOCK_DGRAM));
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        // The address in local stays zero, so the socket accepts datagrams for any address of ns;
        // the argument only picks the interface for the group. Port 0 suits sockets that just
        // send.
        EXPECT_EQ(bind(s.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
        ip_mreq request{};
        request.imr_multiaddr.s_addr = kGroup;
        request.imr_interface.s_addr = inet_addr(address);
        EXPECT_EQ(setsockopt(s.Get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request), 0);
        in_addr via{};
        via.s_addr = inet_addr(address);
        // Without this option the routing table would choose the way out for group datagrams.
        EXPECT_EQ(setsockopt(s.Get(), IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via), 0);
        return s;
    }

    static void SendTo(const OwnedSocket& s, const char* address, uint16_t port,
                       const std::string& text) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = inet_addr(address);
        EXPECT_EQ(sendto(s.Get(), text.data(), text.size(), 0,
                         reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(text.size()));
    }

    // Every datagram that arrives until the socket has been quiet for 300 ms.
    static std::string ReceiveAll(const OwnedSocket& s, std::string* from = nullptr) {
        std::string texts;
        // Each datagram starts a new 300 ms wait, so a silent socket gives "" after about 300 ms.
        while (WaitReady(s.Get(), 0, 300) == 0) {
            char buffer[100] = {};
            sockaddr_in sender{};
            socklen_t length = sizeof sender;
            const ssize_t size = recvfrom(s.Get(), buffer, sizeof buffer, 0,
                                          reinterpret_cast<sockaddr*>(&sender), &length);
            // An error gives size -1, which must not reach std::string as a length; it counts as
            // an empty text.
            texts += (texts.empty() ? "" : ",") + std::string(buffer, size > 0 ? size : 0);
            // Only the last sender is kept, and from stays unchanged when nothing arrives.
            if (from != nullptr) {
                *from = inet_ntoa(sender.sin_addr);
            }
        }
        return texts;
    }

    // The PC's namespace is entered for this call alone, because address exists only there. The
    // socket in the result is a bare handle that the caller has to own.
    MulticastResult OpenEndpoint(const char* address, uint16_t port = kPort) {
        InNamespace inside(m_pc);
        EXPECT_TRUE(inside.Entered());
        return OpenMulticastSocket(address, port, kGroup, 1);
    }
    // Drops the failure reason, so callers test for kNoSocket.
    OwnedSocket Endpoint(const char* address, uint16_t port = kPort) {
        return OwnedSocket(OpenEndpoint(address, port).socket);
    }

    // As a member it outlives the sockets in the test body, so the namespaces are still there
    // while those close.
    TestNetwork m_namespaces{"qnet"};
    std::string m_pc;
    std::string m_d1;
    std::string m_d2;
};

TEST_F(TwoInterfaces, RequestLeavesThroughTheChosenInterfaceOnly) {
    // Both devices join the group on the same port, so either one would hear a request that came
    // out on its link.
    OwnedSocket d1 = DeviceSocket(m_d1, "10.231.1.2", kRequestPort);
    OwnedSocket d2 = DeviceSocket(m_d2, "10.231.2.2", kRequestPort);
    for (const char* address : {"10.231.1.1", "10.231.2.1"}) {
        OwnedSocket endpoint = Endpoint(address);
        ASSERT_NE(endpoint.Get(), kNoSocket) << address;
        SendTo(endpoint, kGroupText, kRequestPort, std::string("request via ") + address);
        std::string from;
        const bool first = std::string(address) == "10.231.1.1";
        EXPECT_EQ(ReceiveAll(first ? d1 : d2, &from), std::string("request via ") + address);
        // What the device sees as sender must be the address of the chosen interface.
        EXPECT_EQ(from, address);
        EXPECT_EQ(ReceiveAll(first ? d2 : d1), "") << "request left through the other interface";
    }
}

// The d2 datagrams go first, so a stray one would stand ahead of d1's in the joined text. "d2
// unicast" carries qa's address but comes in through qb, over the route added in SetUp, so a match
// on the destination address alone would let it in.
TEST_F(TwoInterfaces, ReceivesGroupAndAddressedDatagramsFromItsInterfaceOnly) {
    OwnedSocket endpoint = Endpoint("10.231.1.1");
    ASSERT_NE(endpoint.Get(), kNoSocket);
    OwnedSocket d1 = DeviceSocket(m_d1, "10.231.1.2", 0);
    OwnedSocket d2 = DeviceSocket(m_d2, "10.231.2.2", 0);
    SendTo(d2, kGroupText, kPort, "d2 group");
    SendTo(d2, "10.231.1.1", kPort, "d2 unicast");
    SendTo(d1, kGroupText, kPort, "d1 group");
    SendTo(d1, "10.231.1.1", kPort, "d1 unicast");
    EXPECT_EQ(ReceiveAll(endpoint), "d1 group,d1 unicast");
}

TEST_F(TwoInterfaces, EndpointsCollideOnlyOnTheSameAddress) {
    OwnedSocket first = Endpoint("10.231.1.1");
    ASSERT_NE(first.Get(), kNoSocket);
    // The port is kPort again, which is free on the second address although the first endpoint
    // holds it on its own.
    OwnedSocket other = Endpoint("10.231.2.1");
    EXPECT_NE(other.Get(), kNoSocket);
    const MulticastResult again = OpenEndpoint("10.231.1.1");
    // Should the open succeed against expectation, closer still closes the socket.
    OwnedSocket closer(again.socket);
    EXPECT_EQ(again.failure, MulticastFailure::BindFailed);
}

TEST_F(TwoInterfaces, LocalAddressesListUpInterfacesWithLoopbackLast) {
    ASSERT_TRUE(TestNetwork::Ip("-n " + m_pc + " link add qc type veth peer name qd"));
    ASSERT_TRUE(TestNetwork::Ip("-n " + m_pc + " addr add 10.231.3.1/24 dev qc"));
    InNamespace inside(m_pc);
    ASSERT_TRUE(inside.Entered());
    // The comparison covers order too: loopback is the first interface of a namespace, yet must
    // come last here.
    const std::vector<std::string> expected = {"10.231.1.1", "10.231.2.1", "127.0.0.1"};
    EXPECT_EQ(LocalInterfaceAddresses(), expected);
}

TEST_F(TwoInterfaces, LocalNetworkIsTheNetworkOfTheInterfaceHoldingTheAddress) {
    // Interfaces are looked up in the namespace of the calling thread, so the lookups have to stay
    // within this scope.
    InNamespace inside(m_pc);
    ASSERT_TRUE(inside.Entered());
    for (const char* address : {"10.231.1.1", "10.231.2.1"}) {
        LocalNetwork network;
        ASSERT_TRUE(FindLocalNetwork(address, &network)) << address;
        EXPECT_EQ(network.address, inet_addr(address));
        EXPECT_EQ(network.netmask, inet_addr("255.255.255.0")) << address;
    }
    // The device's end of the first link lies in the PC's network but is not the PC's.
    LocalNetwork network;
    EXPECT_FALSE(FindLocalNetwork("10.231.1.2", &network));
}

} // namespace
