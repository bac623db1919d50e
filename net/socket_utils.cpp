/*
 * Builds bounded connects and transfers out of short waits on the socket seam. RecvAll and SendAll
 * share one loop, TransferAll, which waits for readiness through WaitReady before each call and
 * gives up when its allowance is spent. ConnectTimeout resolves the address, opens a non-blocking
 * socket and waits in slices; the socket it returns suits these transfers, since they do their own
 * waiting. No state is kept between calls.
 */
#include "net/socket_utils.h"

#include "net/address_text.h"
#include "net/socket_api.h"

#include <algorithm>

namespace {

constexpr int kRecvSliceMs = 200;
constexpr int kSendSliceMs = 500;
constexpr int kSendChunk = 2048;
constexpr int kEmptyTransferLimit = 30;
constexpr int kConnectSettleMs = 100;
constexpr int kConnectSliceMs = 2000;

// The loop shared by RecvAll and SendAll; transfer(cursor, wanted) does one recv or send.
template <typename Transfer>
int TransferAll(Socket s, int count, int budgetMs, int writable, int sliceMs, Transfer transfer) {
    int done = 0;
    int allowance = budgetMs;
    int empty = 0;
    while (done < count && allowance > 0) {
        // A pass costs a whole slice even if the wait ends early. A budget of 500 ms with 200 ms
        // slices allows three idle passes, so up to 600 ms. Failed waits are charged in the same
        // way, so a broken socket cannot keep the loop running.
        allowance -= sliceMs;
        if (WaitReady(s, writable, sliceMs) != 0) {
            continue;
        }
        int moved = transfer(done, count - done);
        // The error replaces the count, so the caller does not learn how many bytes had already
        // moved.
        if (moved < 0) {
            return moved;
        }
        if (moved == 0) {
            // A peer that closed in order keeps the socket readable with receives of 0 bytes, so
            // the waits no longer slow the loop. Empty passes use up the allowance too: at 200 ms
            // a slice, a budget of 6000 ms or less runs out first, and the count so far is
            // returned instead of -1.
            if (++empty > kEmptyTransferLimit) {
                return -1;
            }
            SleepMilliseconds(1);
            continue;
        }
        done += moved;
        allowance = budgetMs;
        empty = 0;
    }
    return done;
}

} // namespace

uint32_t ResolveHost(const char* address) {
    if (const std::optional<uint32_t> dotted = ParseDottedAddress(address)) {
        return *dotted;
    }
    uint32_t result = INADDR_NONE;
    if (!IsHostName(address)) {
        return result;
    }
    if (const hostent* entry = gethostbyname(address);
        entry != nullptr && entry->h_addr_list != nullptr && entry->h_addr_list[0] != nullptr) {
        // Takes the first address only, byte by byte, which keeps it in network order.
        std::copy_n(entry->h_addr_list[0], sizeof result, reinterpret_cast<char*>(&result));
    }
    return result;
}

int SetNonBlocking(Socket s, unsigned long mode) {
    return ioctlsocket(s, FIONBIO, &mode);
}

int WaitReady(Socket s, int writable, int limitMs) {
    int result = WaitSocket(s, writable, limitMs);
    if (result < 0) {
        return result;
    }
    return result > 0 ? 0 : -1;
}

int RecvAll(Socket s, char* buffer, int count, int budgetMs) {
    return TransferAll(s, count, budgetMs, 0, kRecvSliceMs, [&](int offset, int wanted) {
        return static_cast<int>(recv(s, buffer + offset, wanted, 0));
    });
}

int SendAll(Socket s, const char* data, int count, int budgetMs) {
    return TransferAll(s, count, budgetMs, 1, kSendSliceMs, [&](int offset, int wanted) {
        return static_cast<int>(send(s, data + offset, std::min(wanted, kSendChunk), kSendFlags));
    });
}

int PushPendingData(Socket s) {
    const int on = 1;
    return setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
}

ConnectResult ConnectTimeout(const char* address, uint16_t port, int limitMs) {
    const uint32_t host = ResolveHost(address);
    if (host == INADDR_NONE || !IsDeviceAddress(host)) {
        return {.failure = ConnectFailure::NotResolved};
    }
    const Socket s = OpenSocket(SOCK_STREAM);
    if (s == kNoSocket) {
        return {.failure =
                    OutOfDescriptors() ? ConnectFailure::NoDescriptor : ConnectFailure::NoSocket};
    }
    // Must come before the connect, which would otherwise block for as long as the system's own
    // time limit.
    SetNonBlocking(s, 1);

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = host;
    // A failure known early is told only once the limit has passed, as an unanswered one is.
    ConnectState state = StartConnect(s, peer);

    SleepMilliseconds(kConnectSettleMs);
    // The last slice is not shortened: a limit of 5000 ms gives three slices, about 6100 ms with
    // the settling time. Only a connection ends the loop early.
    for (int remaining = limitMs; remaining > 0; remaining -= kConnectSliceMs) {
        const ConnectState slice = WaitConnectedSlice(s, kConnectSliceMs);
        if (slice == ConnectState::Connected) {
            return {.socket = s, .failure = ConnectFailure::None};
        }
        // The first failure is kept, so later slices that report Pending cannot hide it.
        if (state == ConnectState::Pending) {
            state = slice;
        }
    }
    closesocket(s);
    switch (state) {
    case ConnectState::Refused:
        return {.failure = ConnectFailure::Refused};
    case ConnectState::Unreachable:
        return {.failure = ConnectFailure::Unreachable};
    case ConnectState::Pending:
    // An immediate Connected from StartConnect counts only once a slice has confirmed it.
    case ConnectState::Connected:
        break;
    }
    return {.failure = ConnectFailure::NoAnswer};
}

std::string LocalAddressOf(Socket s) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    // The family is checked because the address is read as IPv4 below.
    if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
        local.sin_family != AF_INET) {
        return {};
    }
    return DottedText(local.sin_addr.s_addr);
}
