// Behaviour that only POSIX systems can get wrong: signals and descriptor numbers.
#include "net/multicast.h"
#include "net/socket_utils.h"
#include "tests/net/loopback.h"
#include "tests/netns/netns.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/time.h>
#include <thread>
#include <vector>

namespace {

// The handler writes this while the test reads it, so it needs a type that a signal cannot catch
// half written.
volatile sig_atomic_t g_alarms = 0;

void CountAlarm(int) {
    g_alarms = g_alarms + 1;
}

// Delivers SIGALRM every 20 ms to a handler installed without SA_RESTART, so that every
// blocking call in between is interrupted.
class AlarmStorm {
public:
    AlarmStorm() {
        struct sigaction action {};
        action.sa_handler = CountAlarm;
        sigemptyset(&action.sa_mask);
        // The handler goes in before the timer starts, because SIGALRM by default ends the
        // process. The destructor stops the timer first for the same reason.
        sigaction(SIGALRM, &action, &m_previous);
        // First delay and period are both 20000 microseconds, so a wait of 1000 ms meets about 50
        // signals.
        itimerval every{{0, 20000}, {0, 20000}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~AlarmStorm() {
        itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        sigaction(SIGALRM, &m_previous, nullptr);
    }

private:
    struct sigaction m_previous {};
};

TEST(Signals, InterruptedWaitsLastTheirWholeTime) {
    ConnectedPair pair = Connect();
    uint16_t port = 0;
    OwnedSocket refusing = RefusingPort(&port);
    char buffer[4];
    struct Case {
        const char* what;
        // Lambdas without captures convert to this one pointer type; each row ignores the
        // arguments it does not need.
        int (*run)(Socket s, uint16_t port, char* buffer);
        int expected;
        long long minMs;
    };
    // Nothing is sent to the client and the port refuses connections, so each call can only run
    // out of time.
    const Case cases[] = {
        {"WaitReady", [](Socket s, uint16_t, char*) { return WaitReady(s, 0, 1000); }, -1, 1000},
        {"RecvAll", [](Socket s, uint16_t, char* b) { return RecvAll(s, b, 4, 600); }, 0, 600},
        {"ConnectTimeout",
         [](Socket, uint16_t p, char*) {
             // With a limit of 2000 ms this row still expects 2100, as a refused connect must
             // outlast its limit.
             return ConnectTimeout("127.0.0.1", p, 2000).Connected() ? 0 : -1;
         },
         -1, 2100},
    };
    AlarmStorm storm;
    for (const Case& c : cases) {
        const sig_atomic_t before = g_alarms;
        Stopwatch watch;
        EXPECT_EQ(c.run(pair.client.Get(), port, buffer), c.expected) << c.what;
        // The window catches both mistakes: giving up at a signal ends too early, and starting the
        // full wait again after each signal never ends. WaitReady has to land from 995 to below
        // 1500 ms.
        EXPECT_GE(watch.Ms(), c.minMs - 5) << c.what;
        EXPECT_LT(watch.Ms(), c.minMs + 500) << c.what;
        // Even the shortest row, 600 ms, should see about 30 alarms.
        EXPECT_GT(g_alarms - before, 10) << c.what << ": no signal came during the call";
    }
}

TEST(Signals, InterruptedWaitStillSeesTheSocketBecomeReady) {
    ConnectedPair pair = Connect();
    AlarmStorm storm;
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        send(pair.server.Get(), "x", 1, 0);
    });
    Stopwatch watch;
    EXPECT_EQ(WaitReady(pair.client.Get(), 0, 3000), 0);
    writer.join();
    // The lower bound shows that no signal was taken for readiness. The upper one, well under the
    // limit of 3000 ms, shows that the arriving byte ended the wait.
    EXPECT_GE(watch.Ms(), 350);
    EXPECT_LT(watch.Ms(), 1500);
}

TEST(Signals, SendingToAClosedPeerDoesNotRaiseSigpipe) {
    struct sigaction fatal {};
    // The default action ends the process, so a send that raises SIGPIPE stops the whole run.
    // Setting it explicitly makes the test count even if the signal was inherited as ignored.
    fatal.sa_handler = SIG_DFL;
    struct sigaction previous {};
    sigaction(SIGPIPE, &fatal, &previous);
    for (bool reset : {false, true}) {
        ConnectedPair pair = Connect();
        if (reset) {
            CloseWithReset(pair.server);
        } else {
            pair.server.Reset();
        }
        // Gives the close or reset time to reach the client before it sends.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // After an orderly close the first bytes may still be accepted, since the reset comes in
        // answer to them. With 1 MiB, SendAll has more to send when it arrives.
        std::vector<char> data(1024 * 1024);
        EXPECT_LT(SendAll(pair.client.Get(), data.data(), static_cast<int>(data.size()), 3000), 0)
            << (reset ? "reset" : "closed");
    }
    sigaction(SIGPIPE, &previous, nullptr);
}

// Holds descriptors until the next ones the process opens lie above FD_SETSIZE.
class DescriptorFiller {
public:
    // The system hands out the lowest free number, so duplicating one descriptor until above is
    // reached leaves no gap below it. If open or dup fails, the last entry is -1 and the result is
    // false.
    bool Fill(int above) {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        m_previous = limit;
        // The 256 spare numbers are for what the test opens later: with FD_SETSIZE at 1024, above
        // is 1040 and wanted is 1296.
        const rlim_t wanted = static_cast<rlim_t>(above) + 256;
        if (limit.rlim_cur < wanted) {
            limit.rlim_cur = wanted;
            // Raising the hard limit takes privilege; without it setrlimit fails and the test is
            // skipped.
            limit.rlim_max = std::max(limit.rlim_max, wanted);
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                return false;
            }
        }
        const int placeholder = open("/dev/null", O_RDONLY);
        m_fds.push_back(placeholder);
        for (int fd = placeholder; fd >= 0 && fd < above;) {
            fd = dup(placeholder);
            m_fds.push_back(fd);
        }
        return m_fds.back() >= above;
    }
    ~DescriptorFiller() {
        for (int fd : m_fds) {
            if (fd >= 0) {
                close(fd);
            }
        }
        setrlimit(RLIMIT_NOFILE, &m_previous);
    }

private:
    std::vector<int> m_fds;
    rlimit m_previous{};
};

TEST(Descriptors, SocketsAboveFdSetsizeWork) {
    DescriptorFiller filler;
    if (!filler.Fill(FD_SETSIZE + 16)) {
        GTEST_SKIP() << "cannot raise the descriptor limit above FD_SETSIZE";
    }
    uint16_t port = 0;
    OwnedSocket listener = Listen(&port);
    OwnedSocket client(ConnectTimeout("127.0.0.1", port, 2000).socket);
    // An fd_set covers only 0 to FD_SETSIZE - 1, so these checks make sure that the sockets really
    // lie outside it.
    ASSERT_GT(client.Get(), FD_SETSIZE);
    OwnedSocket server = Accept(listener);
    ASSERT_GT(server.Get(), FD_SETSIZE);

    std::vector<char> data(256 * 1024, 'd');
    std::vector<char> received(data.size());
    int got = 0;
    // The reader needs its own thread, because 256 KiB may exceed the socket buffers and SendAll
    // would then wait for room.
    std::thread reader([&] {
        got = RecvAll(server.Get(), received.data(), static_cast<int>(received.size()), 2000);
    });
    EXPECT_EQ(SendAll(client.Get(), data.data(), static_cast<int>(data.size()), 2000),
              static_cast<int>(data.size()));
    // After join the reader's write to got can be read without a race.
    reader.join();
    EXPECT_EQ(got, static_cast<int>(data.size()));
    EXPECT_TRUE(received == data);

    Stopwatch watch;
    // The server sends nothing, so waiting to read (0) must run its full time, while waiting to
    // write (1) succeeds because the data has been taken.
    EXPECT_EQ(WaitReady(client.Get(), 0, 300), -1);
    EXPECT_GE(watch.Ms(), 295);
    EXPECT_EQ(WaitReady(client.Get(), 1, 300), 0);
}

// The count includes ".", ".." and the folder's own descriptor. These are the same in each call,
// so only differences between counts mean something.
int OpenDescriptors() {
    DIR* folder = opendir("/proc/self/fd");
    int count = 0;
    while (readdir(folder) != nullptr) {
        ++count;
    }
    closedir(folder);
    return count;
}

TEST(Descriptors, FailuresLeaveNoSocketOpen) {
    const uint32_t group = inet_addr("234.200.200.1");
    uint16_t refusedPort = 0;
    OwnedSocket refusing = RefusingPort(&refusedPort);
    const uint16_t heldPort = FreeUdpPort();
    OwnedSocket held(OpenMulticastSocket("127.0.0.1", heldPort, group, 1).socket);
    ASSERT_NE(held.Get(), kNoSocket);
    const int before = OpenDescriptors();
    // The failing calls run while this array is filled, after the first count. Their handles stay
    // bare, so no owner can close a leaked socket before the second count.
    const struct {
        const char* what;
        Socket socket;
    } cases[] = {
        {"refused connection", ConnectTimeout("127.0.0.1", refusedPort, 0).socket},
        {"port in use", OpenMulticastSocket("127.0.0.1", heldPort, group, 1).socket},
        {"no group",
         OpenMulticastSocket("127.0.0.1", FreeUdpPort(), inet_addr("127.0.0.1"), 1).socket},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.socket, kNoSocket) << c.what;
    }
    // This finds a socket that was opened but never reported, which the kNoSocket checks cannot
    // show.
    EXPECT_EQ(OpenDescriptors(), before);
}

// In a namespace with nothing but loopback no route leads anywhere else, so connect fails
// at once and leaves no error status behind: still no socket, and only after the limit.
TEST(ConnectTimeout, UnreachableNetworkFailsOnlyWhenTheLimitHasPassed) {
    if (std::string reason = TestNetwork::Unavailable(); !reason.empty()) {
        GTEST_SKIP() << reason;
    }
    TestNetwork network("qnoroute");
    const std::string ns = network.Add("pc");
    ASSERT_FALSE(ns.empty());
    InNamespace inside(ns);
    ASSERT_TRUE(inside.Entered());
    Stopwatch watch;
    EXPECT_EQ(ConnectTimeout("192.0.2.1", 9500, 2000).failure, ConnectFailure::Unreachable);
    EXPECT_GE(watch.Ms(), 2050);
}

// Keeps standard input closed for its lifetime, as in a program started with 0<&-.
class ClosedStandardInput {
public:
    // The copy gets number 3 or higher, so it cannot take the place of a standard descriptor, and
    // 0 is closed only after the copy is made.
    ClosedStandardInput() : m_saved(fcntl(0, F_DUPFD_CLOEXEC, 3)) { close(0); }
    ~ClosedStandardInput() {
        dup2(m_saved, 0);
        close(m_saved);
    }
    // A copied object would restore and close m_saved a second time.
    ClosedStandardInput(const ClosedStandardInput&) = delete;
    ClosedStandardInput& operator=(const ClosedStandardInput&) = delete;

private:
    int m_saved;
};

TEST(Descriptors, ClosedStandardInputDoesNotLookLikeAFailure) {
    uint16_t port = 0;
    OwnedSocket listener = Listen(&port);
    // The listener already has its number, so the freed 0 goes to a socket opened below. There 0
    // is a valid handle and must not be read as a failure.
    ClosedStandardInput closed;
    const int before = OpenDescriptors();
    {
        // The inner block closes both sockets before the second count; a close left out for
        // descriptor 0 would show in it.
        OwnedSocket client(ConnectTimeout("127.0.0.1", port, 2000).socket);
        EXPECT_NE(client.Get(), kNoSocket);
        EXPECT_EQ(SendAll(client.Get(), "ok", 2, 1000), 2);
        OwnedSocket endpoint(
            OpenMulticastSocket("127.0.0.1", FreeUdpPort(), inet_addr("234.200.200.1"), 1).socket);
        EXPECT_NE(endpoint.Get(), kNoSocket);
    }
    EXPECT_EQ(OpenDescriptors(), before);
    EXPECT_EQ(fcntl(0, F_GETFD), -1) << "descriptor 0 is left free";
}

} // namespace
