// SIO_TCP_INFO came with Windows 10 1703; on systems before it (and under Wine) the query fails
// at run time and the send buffer is bounded instead.
#define NTDDI_VERSION 0x0A000003

#include "net/send_queue.h"

#include "net/socket_api.h"

#include <mstcpip.h>

namespace {

// Little enough to be taken within a moment even by a device that reads slowly.
constexpr int kBoundedSendBufferBytes = 16384;

bool QueryTcpInfo(Socket s, TCP_INFO_v0* info) {
    DWORD version = 0;
    DWORD returned = 0;
    return WSAIoctl(s, SIO_TCP_INFO, &version, sizeof version, info, sizeof *info, &returned,
                    nullptr, nullptr) == 0 &&
           returned >= sizeof *info;
}

} // namespace

bool FollowSendQueue(Socket s) {
    TCP_INFO_v0 info{};
    if (QueryTcpInfo(s, &info)) {
        return true;
    }
    // Set even when the buffer is that small already: a buffer never set may grow by itself.
    int bound = kBoundedSendBufferBytes;
    int length = sizeof bound;
    if (getsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&bound), &length) != 0 ||
        bound <= 0 || bound > kBoundedSendBufferBytes) {
        bound = kBoundedSendBufferBytes;
    }
    setsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<const char*>(&bound), sizeof bound);
    return false;
}

// Of the bytes sent, those in flight are not acknowledged yet, and what was handed but never
// sent is queued. Retransmitted bytes, should BytesOut count them again, make the queue look
// shorter than it is, never longer: the count may run ahead, but never stays short of the end.
std::optional<uint64_t> UnacknowledgedBytes(Socket s, uint64_t handed) {
    TCP_INFO_v0 info{};
    if (!QueryTcpInfo(s, &info)) {
        return std::nullopt;
    }
    const uint64_t acknowledged =
        info.BytesOut > info.BytesInFlight ? info.BytesOut - info.BytesInFlight : 0;
    return handed > acknowledged ? handed - acknowledged : 0;
}
