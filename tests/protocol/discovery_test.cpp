// Searches through 127.0.0.1 against simulated devices on 127.0.0.x, with real sockets.
#include "net/multicast.h"
#include "net/socket_api.h"
#include "protocol/discovery.h"
#include "tests/support/wine.h"
#include "tools/devsim/discovery_responder.h"
#include "tools/devsim/request_socket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kLocal = "127.0.0.1";
// Reply delays in the tests that use this default are chosen against it: a gap of 400 ms without a
// datagram ends the search.
constexpr int kQuietMs = 400;

// Owns the simulated devices of one test. Teardown destroys them, so that none is left to answer
// the next test's request.
class Discovery : public ::testing::Test {
protected:
    void TearDown() override { m_devices.clear(); }

    // A simulated device on `address` that reports it with the given boot port.
    DiscoveryResponder& AddDevice(const std::string& address, int32_t bootPort,
                                  DiscoveryAnswer answer = DiscoveryAnswer::Normal, int delayMs = 0,
                                  DiscoveryReplyTo replyTo = DiscoveryReplyTo::Requester) {
        DiscoveryResponderOptions options;
        options.firstAddress = address;
        options.bootPorts = {bootPort};
        options.answer = answer;
        options.answerDelayMs = delayMs;
        options.replyTo = replyTo;
        m_devices.push_back(std::make_unique<DiscoveryResponder>(options));
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
        // returning void. The returned reference stays valid as more devices are added, since the
        // vector holds pointers.
        EXPECT_TRUE(m_devices.back()->Start()) << address;
        return *m_devices.back();
    }

    // Blocks until the search ends. The result must equal the number of callbacks, so a failed
    // search (-1) is reported here even when the calling test expects an empty list.
    std::vector<DeviceRecord> Search(int quietMs = kQuietMs) {
        std::vector<DeviceRecord> found;
        const int result = CollectDeviceReplies(
            kLocal, quietMs, [&](const DeviceRecord& record) { found.push_back(record); });
        EXPECT_EQ(static_cast<int>(found.size()), result);
        return found;
    }

private:
    std::vector<std::unique_ptr<DiscoveryResponder>> m_devices;
};

TEST_F(Discovery, RequestGoesToTheGroupFromTheReplyPort) {
    // Bound to the group on Linux: only datagrams addressed to the group arrive here.
    const Socket listener = OpenRequestSocket(inet_addr(kLocal), inet_addr(DISCOVERY_GROUP));
    ASSERT_NE(listener, kNoSocket);
    // The listener is already open at this point, so the request cannot be sent before there is a
    // socket to hear it. The search runs in its own thread because it blocks for its quiet time.
    std::thread search([] { CollectDeviceReplies(kLocal, 200, [](const DeviceRecord&) {}); });

    // Larger than a record, so that a request that is too long shows in the length instead of
    // being cut to the right size. The 0xEE filling ensures that the zeros checked below came from
    // the datagram.
    unsigned char datagram[200];
    std::memset(datagram, 0xEE, sizeof datagram);
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    ASSERT_GT(WaitSocket(listener, 0, 2000), 0) << "no request arrived";
    const int length =
        static_cast<int>(recvfrom(listener, reinterpret_cast<char*>(datagram), sizeof datagram, 0,
                                  reinterpret_cast<sockaddr*>(&from), &fromLength));
    search.join();
    closesocket(listener);

    ASSERT_EQ(kDiscoveryRecordSize, length);
    const unsigned char magic[4] = {0x87, 0x43, 0x56, 0x12};
    EXPECT_EQ(0, std::memcmp(datagram, magic, sizeof magic));
    int32_t nonce = -1;
    ASSERT_TRUE(DecodeDiscoveryRequest(datagram, length, &nonce));
    EXPECT_GE(nonce, 0);
    EXPECT_LE(nonce, 32767);
    for (int i = 8; i < kDiscoveryRecordSize; ++i) {
        EXPECT_EQ(0, datagram[i]) << "offset " << i;
    }
    // A device that answers the requester sends to this source address and port, so the request
    // has to leave from the socket on which the search listens.
    EXPECT_EQ(DISCOVERY_REPLY_PORT, ntohs(from.sin_port));
    EXPECT_EQ(inet_addr(kLocal), from.sin_addr.s_addr);
}

// The devices are added in an order other than that of their delays. The last reply comes 400 ms
// after the request, a whole quiet time, and is listed only because the replies at 0 and 200 ms
// each started a new one.
TEST_F(Discovery, RepliesAreListedInArrivalOrder) {
    // 200 ms apart, and 200 ms within the quiet time: wide enough for a loaded machine.
    AddDevice("127.0.0.1", 9501, DiscoveryAnswer::Normal, 400);
    AddDevice("127.0.0.2", 9502, DiscoveryAnswer::Normal, 0);
    AddDevice("127.0.0.3", 9503, DiscoveryAnswer::Normal, 200);
    const std::vector<DeviceRecord> found = Search();
    ASSERT_EQ(3u, found.size());
    EXPECT_STREQ("127.0.0.2", found[0].address);
    EXPECT_EQ(9502, found[0].port);
    EXPECT_STREQ("127.0.0.3", found[1].address);
    EXPECT_EQ(9503, found[1].port);
    EXPECT_STREQ("127.0.0.1", found[2].address);
    EXPECT_EQ(9501, found[2].port);
}

TEST_F(Discovery, RepliesToTheGroupAndToTheLocalAddressBothArrive) {
    if (RunsUnderWine()) {
        GTEST_SKIP() << "Wine hands group datagrams only to sockets bound to the wildcard "
                        "address; the search binds 127.0.0.1 as Winsock wants";
    }
    AddDevice("127.0.0.2", 9502, DiscoveryAnswer::Normal, 0, DiscoveryReplyTo::Group);
    AddDevice("127.0.0.3", 9503, DiscoveryAnswer::Normal, 100, DiscoveryReplyTo::Requester);
    const std::vector<DeviceRecord> found = Search();
    ASSERT_EQ(2u, found.size());
    EXPECT_STREQ("127.0.0.2", found[0].address);
    EXPECT_STREQ("127.0.0.3", found[1].address);
}

// For an answer that has to be skipped, listed is 0 and the port is not looked at.
struct FaultCase {
    const char* name;
    DiscoveryAnswer answer;
    int listed;   // rows the faulty device adds
    int32_t port; // the port they show
};

// Discovery already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class DiscoveryFault : public Discovery, public ::testing::WithParamInterface<FaultCase> {};

// The faulty device answers first, a sound one after it: a skipped datagram must neither
// end the search nor keep the sound reply from being listed.
TEST_P(DiscoveryFault, FaultyRepliesAreSkippedOthersListed) {
    const FaultCase& c = GetParam();
    AddDevice("127.0.0.2", 9500, c.answer, 0);
    AddDevice("127.0.0.3", 9600, DiscoveryAnswer::Normal, 200);
    const std::vector<DeviceRecord> found = Search();
    // Fatal, because the checks below index the list and call back(), which needs at least one
    // row.
    ASSERT_EQ(static_cast<size_t>(c.listed + 1), found.size());
    for (int i = 0; i < c.listed; ++i) {
        EXPECT_STREQ("127.0.0.2", found[i].address);
        EXPECT_EQ(c.port, found[i].port);
    }
    EXPECT_STREQ("127.0.0.3", found.back().address);
    EXPECT_EQ(9600, found.back().port);
}

// An overlong reply is still listed, from its leading record. BigPort expects 9500 + 65536 =
// 75036, where a port cut to 16 bits would show 9500 again. Twice expects two equal rows, since
// replies are not merged.
INSTANTIATE_TEST_SUITE_P(
    Table, DiscoveryFault,
    ::testing::Values(FaultCase{"None", DiscoveryAnswer::None, 0, 0},
                      FaultCase{"WrongMagic", DiscoveryAnswer::WrongMagic, 0, 0},
                      FaultCase{"SwappedMagic", DiscoveryAnswer::SwappedMagic, 0, 0},
                      FaultCase{"OtherNonce", DiscoveryAnswer::OtherNonce, 0, 0},
                      FaultCase{"Short75", DiscoveryAnswer::Short, 0, 0},
                      FaultCase{"NoTerminator", DiscoveryAnswer::NoTerminator, 0, 0},
                      FaultCase{"Long100", DiscoveryAnswer::Long, 1, 9500},
                      FaultCase{"BigPort", DiscoveryAnswer::BigPort, 1, 9500 + 65536},
                      FaultCase{"Twice", DiscoveryAnswer::Twice, 2, 9500}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return info.param.name; });

TEST_F(Discovery, NoDeviceEndsOneQuietTimeAfterTheRequest) {
    const auto start = Clock::now();
    EXPECT_TRUE(Search(1000).empty());
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // The lower bound leaves 50 ms for timer rounding; the upper one stays below 2000 ms, so a
    // search that waited a second quiet time would fail.
    EXPECT_GE(took.count(), 950);
    EXPECT_LT(took.count(), 1800);
}

// A malformed reply 500 ms into a 1000 ms quiet time, a sound one at 1250 ms: the sound one
// is only listed when the malformed datagram started a new quiet time. Either way is 250 ms
// from the edge, so that a loaded machine's late timers do not decide it.
TEST_F(Discovery, EveryDatagramRestartsTheQuietTime) {
    AddDevice("127.0.0.2", 9500, DiscoveryAnswer::WrongMagic, 500);
    AddDevice("127.0.0.3", 9600, DiscoveryAnswer::Normal, 1250);
    const std::vector<DeviceRecord> found = Search(1000);
    // The first reply moves the end of the search from 1000 to 1500 ms, yet leaves no row of its
    // own.
    ASSERT_EQ(1u, found.size());
    EXPECT_STREQ("127.0.0.3", found[0].address);
}

TEST_F(Discovery, PortInUseFailsAtOnceWithoutRequest) {
    DiscoveryResponder& device = AddDevice("127.0.0.2", 9500);
    const Socket other =
        OpenMulticastSocket(kLocal, DISCOVERY_REPLY_PORT, inet_addr(DISCOVERY_GROUP), 0).socket;
    ASSERT_NE(other, kNoSocket);
    // A second attempt on the same address and port shows that the port really is exclusive here;
    // without that, the search below would have no reason to fail.
    EXPECT_EQ(
        OpenMulticastSocket(kLocal, DISCOVERY_REPLY_PORT, inet_addr(DISCOVERY_GROUP), 0).failure,
        MulticastFailure::BindFailed);
    const auto start = Clock::now();
    int rows = 0;
    // A failure is -1, distinct from the 0 of a search that found nothing. The quiet time of 2000
    // ms is far above the 500 ms allowed, so a search that waited before reporting the failure
    // would be noticed.
    EXPECT_EQ(-1, CollectDeviceReplies(kLocal, 2000, [&](const DeviceRecord&) { ++rows; }));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_LT(took.count(), 500);
    EXPECT_EQ(0, rows);
    LeaveGroup(other, inet_addr(DISCOVERY_GROUP));
    closesocket(other);
    // Gives a request sent in spite of the failure time to reach the device; read at once, a count
    // of 0 would prove little.
    SleepMilliseconds(200);
    EXPECT_EQ(0, device.Requests());
}

} // namespace
