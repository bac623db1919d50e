// A PC with two interfaces, each on its own device network, all in namespaces of the test:
//
//   pc  qa 10.231.1.1/24 --- lan1 (bridge) --- dev1  10.231.1.10 .11 .12 (answer to the PC)
//                                          \-- dev3  10.231.1.20         (answers to the group)
//   pc  qb 10.231.2.1/24 ---------------------- dev2  10.231.2.10 .11    (answer to the group)
//
// A search through one interface must send its request through that interface only and
// list only the devices behind it.
#include "net/socket_api.h"
#include "protocol/discovery.h"
#include "tests/netns/netns.h"
#include "tools/devsim/discovery_responder.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Addresses = std::multiset<std::string>;

class DiscoveryTwoInterfaces : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string reason = TestNetwork::Unavailable(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        m_pc = m_network.Add("pc");
        const std::string lan1 = m_network.Add("lan1");
        const std::string dev1 = m_network.Add("dev1");
        const std::string dev2 = m_network.Add("dev2");
        const std::string dev3 = m_network.Add("dev3");
        ASSERT_FALSE(m_pc.empty() || lan1.empty() || dev1.empty() || dev2.empty() || dev3.empty());
        ASSERT_TRUE(m_network.Bridge(lan1, "qbr"));
        // Without a querier on the segment, snooping would make delivery depend on timing.
        ASSERT_TRUE(TestNetwork::Ip("-n " + lan1 + " link set qbr type bridge mcast_snooping 0"));
        ASSERT_TRUE(m_network.Link(m_pc, "10.231.1.1/24", lan1, "", "qa"));
        ASSERT_TRUE(m_network.Link(dev1, "", lan1, "", "h1"));
        ASSERT_TRUE(m_network.Link(dev3, "", lan1, "", "h3"));
        for (const char* port : {"qa", "h1", "h3"}) {
            ASSERT_TRUE(m_network.Enslave(lan1, port, "qbr"));
        }
        ASSERT_TRUE(m_network.AddAddresses(dev1, "h1", "10.231.1.10", 3, 24));
        ASSERT_TRUE(m_network.AddAddresses(dev3, "h3", "10.231.1.20", 1, 24));
        ASSERT_TRUE(m_network.Link(m_pc, "10.231.2.1/24", dev2, "", "qb"));
        ASSERT_TRUE(m_network.AddAddresses(dev2, "qb", "10.231.2.10", 2, 24));

        m_dev1 = StartDevices(dev1, "10.231.1.10", 3, DiscoveryReplyTo::Requester);
        m_dev3 = StartDevices(dev3, "10.231.1.20", 1, DiscoveryReplyTo::Group);
        m_dev2 = StartDevices(dev2, "10.231.2.10", 2, DiscoveryReplyTo::Group);
        ASSERT_TRUE(m_dev1 && m_dev2 && m_dev3);
    }

    static std::unique_ptr<DiscoveryResponder> StartDevices(const std::string& ns,
                                                            const std::string& first, int count,
                                                            DiscoveryReplyTo replyTo) {
        InNamespace inside(ns);
        if (!inside.Entered()) {
            return nullptr;
        }
        DiscoveryResponderOptions options;
        options.firstAddress = first;
        options.devices = count;
        options.replyTo = replyTo;
        auto responder = std::make_unique<DiscoveryResponder>(options);
        return responder->Start() ? std::move(responder) : nullptr;
    }

    // The addresses listed by a search from the PC through localAddress; -1 result: none.
    Addresses SearchFromPc(const char* localAddress, int* result) const {
        InNamespace inside(m_pc);
        EXPECT_TRUE(inside.Entered());
        Addresses found;
        *result = CollectDeviceReplies(
            localAddress, 400, [&](const DeviceRecord& record) { found.insert(record.address); });
        return found;
    }

    TestNetwork m_network{"qdisc"};
    std::string m_pc;
    std::unique_ptr<DiscoveryResponder> m_dev1, m_dev2, m_dev3;
};

const Addresses kSegment1 = {"10.231.1.10", "10.231.1.11", "10.231.1.12", "10.231.1.20"};
const Addresses kSegment2 = {"10.231.2.10", "10.231.2.11"};

TEST_F(DiscoveryTwoInterfaces, EachSearchStaysOnItsInterface) {
    int result = 0;
    EXPECT_EQ(kSegment1, SearchFromPc("10.231.1.1", &result));
    EXPECT_EQ(4, result);
    EXPECT_EQ(1, m_dev1->Requests());
    EXPECT_EQ(1, m_dev3->Requests());
    EXPECT_EQ(0, m_dev2->Requests()) << "the request left through the other interface";

    EXPECT_EQ(kSegment2, SearchFromPc("10.231.2.1", &result));
    EXPECT_EQ(2, result);
    EXPECT_EQ(1, m_dev2->Requests());
    EXPECT_EQ(1, m_dev1->Requests()) << "the request left through the other interface";
    EXPECT_EQ(1, m_dev3->Requests());
}

// Both interfaces searched at the same moment: the reply port is taken once per interface,
// and the group replies of one segment never reach the other search.
TEST_F(DiscoveryTwoInterfaces, SimultaneousSearchesKeepApart) {
    int result1 = 0;
    int result2 = 0;
    Addresses found1;
    Addresses found2;
    std::thread other([&] { found2 = SearchFromPc("10.231.2.1", &result2); });
    found1 = SearchFromPc("10.231.1.1", &result1);
    other.join();
    EXPECT_EQ(kSegment1, found1);
    EXPECT_EQ(kSegment2, found2);
    EXPECT_EQ(4, result1);
    EXPECT_EQ(2, result2);
}

} // namespace
