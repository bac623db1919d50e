/*
 * Runs the socket helpers over real loopback connections and checks both what they return and how
 * long they take. A typical test connects a pair, acts on one end and calls the helper on the
 * other, with a Stopwatch around it. A lower time bound shows that a wait really happened and sits
 * a little under the nominal time; an upper bound shows that it ended for the right reason and
 * leaves room for a loaded machine. Helper threads are joined before anything they wrote is
 * compared.
 */
#include "net/socket_utils.h"
#include "tests/net/loopback.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(ResolveHost, DottedTextsAndNames) {
    struct Case {
        const char* text;
        uint32_t expected;
    };
    const Case cases[] = {
        {"127.0.0.1", htonl(0x7F000001)},
        {"10.231.0.7", htonl(0x0AE70007)},
        // Not dotted: found through the name lookup.
        {"localhost", htonl(0x7F000001)},
        // The all-ones address is none, and no name lookup is asked about it.
        {"255.255.255.255", INADDR_NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ResolveHost(c.text), c.expected) << c.text;
    }
}

TEST(WaitReady, WaitsTheWholeLimitWhenNothingHappens) {
    ConnectedPair pair = Connect();
    // Limits over, at and under one second, so that a limit split into whole seconds and a rest is
    // tried with both parts, with no rest and with no whole second.
    for (int limit : {1500, 1000, 250}) {
        Stopwatch watch;
        EXPECT_EQ(WaitReady(pair.client.Get(), 0, limit), -1) << limit;
        EXPECT_GE(watch.Ms(), limit - 10) << limit;
        EXPECT_LT(watch.Ms(), limit + 400) << limit;
    }
}

TEST(WaitReady, ReportsReadyAtOnce) {
    ConnectedPair pair = Connect();
    Stopwatch watch;
    // With 1 the wait is for writing, and a new connection has room to send at once. With 0 it is
    // for reading, which becomes ready only through the byte sent in between.
    EXPECT_EQ(WaitReady(pair.client.Get(), 1, 2000), 0);
    ASSERT_EQ(send(pair.server.Get(), "x", 1, 0), 1);
    EXPECT_EQ(WaitReady(pair.client.Get(), 0, 2000), 0);
    EXPECT_LT(watch.Ms(), 500);
}

TEST(WaitReady, ReturnsWhenDataArrivesDuringTheWait) {
    ConnectedPair pair = Connect();
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        send(pair.server.Get(), "x", 1, 0);
    });
    // The writer's 300 ms may begin slightly before this watch does, so the lower bound below is
    // 250.
    Stopwatch watch;
    EXPECT_EQ(WaitReady(pair.client.Get(), 0, 3000), 0);
    writer.join();
    EXPECT_GE(watch.Ms(), 250);
    EXPECT_LT(watch.Ms(), 1500);
}

TEST(ConnectTimeout, ConnectsToAListener) {
    uint16_t port = 0;
    OwnedSocket listener = Listen(&port);
    Stopwatch watch;
    const ConnectResult connection = ConnectTimeout("127.0.0.1", port, 2000);
    // The guard takes the raw socket before the first ASSERT, because a failing ASSERT leaves the
    // test at once.
    OwnedSocket client(connection.socket);
    ASSERT_TRUE(connection.Connected());
    ASSERT_NE(client.Get(), kNoSocket);
    EXPECT_LT(watch.Ms(), 1000);
    OwnedSocket server = Accept(listener);
    ASSERT_NE(server.Get(), kNoSocket);
    // Connected, and left non-blocking: nothing to read yet is not a wait (a blocking
    // receive would never return; the bound only keeps a loaded machine's pauses out).
    char byte = 0;
    Stopwatch recvWatch;
    EXPECT_LT(recv(client.Get(), &byte, 1, 0), 0);
    EXPECT_LT(recvWatch.Ms(), 1000);
    ASSERT_EQ(SendAll(client.Get(), "ok", 2, 1000), 2);
    char received[2] = {};
    ASSERT_EQ(RecvAll(server.Get(), received, 2, 1000), 2);
    EXPECT_EQ(std::memcmp(received, "ok", 2), 0);
}

TEST(ConnectTimeout, RefusedConnectionFailsOnlyWhenTheLimitHasPassed) {
    uint16_t port = 0;
    OwnedSocket refusing = RefusingPort(&port);
    struct Case {
        int limit;
        long long minMs;
        long long maxMs;
    };
    // A settling pause of 100 ms, then one 2-second wait per started 2000 ms of limit.
    const Case cases[] = {{2000, 2050, 3000}, {4000, 4050, 5000}, {0, 90, 600}, {-5, 90, 600}};
    // A limit of 2000 takes 100 + 2000 = 2100 ms and one of 4000 takes 4100 ms. Limits of 0 and -5
    // start no wait, so only the pause of about 100 ms remains.
    for (const Case& c : cases) {
        Stopwatch watch;
        const ConnectResult connection = ConnectTimeout("127.0.0.1", port, c.limit);
        // Without a wait the refusal has not been looked for.
        EXPECT_EQ(connection.failure,
                  c.limit > 0 ? ConnectFailure::Refused : ConnectFailure::NoAnswer)
            << c.limit;
        EXPECT_EQ(connection.socket, kNoSocket) << c.limit;
        EXPECT_GE(watch.Ms(), c.minMs) << c.limit;
        EXPECT_LT(watch.Ms(), c.maxMs) << c.limit;
    }
}

// Every other spelling of 127.0.0.1 would reach the listener there, and so would 0.0.0.0 on
// Linux; none is a device's address.
TEST(ConnectTimeout, UnresolvableAddressFailsAtOnce) {
    uint16_t port = 0;
    const OwnedSocket listener = Listen(&port);
    for (const char* address : {"255.255.255.255", "0.0.0.0", "234.200.200.1", "127.0.0.01",
                                "127.1", "0x7f.0.0.1", "2130706433", "127.0.0.1 "}) {
        Stopwatch watch;
        const ConnectResult connection = ConnectTimeout(address, port, 2000);
        EXPECT_EQ(connection.failure, ConnectFailure::NotResolved) << address;
        // Entered only when the expectation above has failed; the raw socket has no owner here, so
        // it is closed by hand.
        if (connection.Connected()) {
            closesocket(connection.socket);
        }
        // No connection is tried: that would take the 100 ms pause and a 2-second wait.
        EXPECT_LT(watch.Ms(), 1000) << address;
    }
}

TEST(Transfer, NothingAskedOrNoBudgetReturnsZeroAtOnce) {
    ConnectedPair pair = Connect();
    // With three bytes already waiting, a zero from RecvAll below cannot come from an empty
    // connection.
    ASSERT_EQ(send(pair.server.Get(), "abc", 3, 0), 3);
    struct Case {
        int count;
        int budget;
    };
    const Case cases[] = {{0, 1000}, {0, 0}, {3, 0}, {3, -200}};
    char buffer[3] = {};
    for (const Case& c : cases) {
        Stopwatch watch;
        EXPECT_EQ(RecvAll(pair.client.Get(), buffer, c.count, c.budget), 0) << c.count;
        EXPECT_EQ(SendAll(pair.client.Get(), "xyz", c.count, c.budget), 0) << c.count;
        // Less than one 200 ms receive slice: no wait was made.
        EXPECT_LT(watch.Ms(), 200);
    }
    // Nothing was taken from or given to the connection.
    ASSERT_EQ(RecvAll(pair.client.Get(), buffer, 3, 1000), 3);
    EXPECT_EQ(std::memcmp(buffer, "abc", 3), 0);
    // Non-blocking, so that the check for an untouched connection returns instead of hanging. A
    // negative result means no data, whereas 0 would mean a closed peer.
    SetNonBlocking(pair.server.Get(), 1);
    EXPECT_LT(recv(pair.server.Get(), buffer, 3, 0), 0);
}

TEST(RecvAll, SilentPeerGivesTheBytesSoFarOnceTheBudgetIsSpent) {
    ConnectedPair pair = Connect();
    ASSERT_EQ(send(pair.server.Get(), "abc", 3, 0), 3);
    char buffer[10] = {};
    Stopwatch watch;
    // A spent budget is not an error: the three bytes that came are returned, and the second call,
    // which gets none, returns 0 rather than a negative value.
    EXPECT_EQ(RecvAll(pair.client.Get(), buffer, 10, 600), 3);
    EXPECT_GE(watch.Ms(), 590);
    EXPECT_LT(watch.Ms(), 1200);
    Stopwatch emptyWatch;
    EXPECT_EQ(RecvAll(pair.client.Get(), buffer, 10, 400), 0);
    EXPECT_GE(emptyWatch.Ms(), 390);
}

TEST(RecvAll, TrickleWithGapsShorterThanTheBudgetNeverTimesOut) {
    ConnectedPair pair = Connect();
    const std::string text = "trickling";
    std::thread writer([&] {
        for (char c : text) {
            // Nine characters at 150 ms each take about 1350 ms, far more than the budget of 400,
            // while each gap stays below it. The whole text arrives only if received bytes start
            // the budget afresh; a single budget for the transfer would end after two or so.
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            send(pair.server.Get(), &c, 1, 0);
        }
    });
    std::string buffer(text.size(), '\0');
    Stopwatch watch;
    EXPECT_EQ(RecvAll(pair.client.Get(), buffer.data(), static_cast<int>(buffer.size()), 400),
              static_cast<int>(text.size()));
    writer.join();
    EXPECT_EQ(buffer, text);
    EXPECT_GT(watch.Ms(), 1000);
}

TEST(RecvAll, ClosedPeerEndsWithinMilliseconds) {
    struct Case {
        int budget;
        int expected;
    };
    // Each empty receive spends a 200 ms slice without waiting; only a budget of more than
    // 30 slices reaches the limit of 30 empty receives first.
    const Case cases[] = {{1000, 5}, {6000, 5}, {6100, -1}, {60000, -1}};
    for (const Case& c : cases) {
        ConnectedPair pair = Connect();
        ASSERT_EQ(send(pair.server.Get(), "hello", 5, 0), 5);
        // The five bytes sent before the close stay readable; after them each receive reports the
        // end of the stream at once.
        pair.server.Reset();
        char buffer[16] = {};
        Stopwatch watch;
        EXPECT_EQ(RecvAll(pair.client.Get(), buffer, 16, c.budget), c.expected) << c.budget;
        EXPECT_LT(watch.Ms(), 1000) << c.budget;
    }
}

TEST(SendAll, MovesLargeBuffersIntact) {
    ConnectedPair pair = Connect();
    std::vector<char> data(3 * 1024 * 1024 + 17);
    for (size_t i = 0; i < data.size(); ++i) {
        // i * 7 alone repeats every 256 bytes, which would hide a lost or swapped block of that
        // size; i / 4093 shifts the pattern as it goes on.
        data[i] = static_cast<char>(i * 7 + i / 4093);
    }
    std::vector<char> received(data.size());
    int got = 0;
    // Has to read while the main thread sends: the data may not fit into the socket buffers, and
    // SendAll would then stall.
    std::thread reader([&] {
        got = RecvAll(pair.server.Get(), received.data(), static_cast<int>(received.size()), 2000);
    });
    EXPECT_EQ(SendAll(pair.client.Get(), data.data(), static_cast<int>(data.size()), 2000),
              static_cast<int>(data.size()));
    reader.join();
    EXPECT_EQ(got, static_cast<int>(data.size()));
    EXPECT_TRUE(received == data);
}

TEST(SendAll, StalledPeerGivesTheShortCountAfterTheBudget) {
    ConnectedPair pair = Connect();
    // Nobody reads the other end, so 64 MiB is chosen to be more than the socket buffers take.
    std::vector<char> data(64 * 1024 * 1024);
    Stopwatch watch;
    const int sent = SendAll(pair.client.Get(), data.data(), static_cast<int>(data.size()), 1000);
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, static_cast<int>(data.size()));
    EXPECT_GE(watch.Ms(), 990);
}

TEST(SendAll, ResetPeerFailsTheTransfer) {
    ConnectedPair pair = Connect();
    CloseWithReset(pair.server);
    // Gives the reset time to reach the client before it sends.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<char> data(1024 * 1024);
    Stopwatch watch;
    const int sent = SendAll(pair.client.Get(), data.data(), static_cast<int>(data.size()), 20000);
    EXPECT_LT(sent, 0);
    // Far below the 20000 ms budget, so the failure has to come from the reset and not from a
    // spent budget.
    EXPECT_LT(watch.Ms(), 2000);
}

} // namespace
