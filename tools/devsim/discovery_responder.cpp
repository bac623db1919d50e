/*
 * Answers multicast discovery requests for a run of simulated devices from one background thread.
 * Start opens one socket that hears the group and one reply socket per device, then launches Run.
 * Run decodes each datagram, Answer turns a valid request into queued replies with due times, and
 * SendDue sends those whose time has come, shaped by the configured kind of answer. The queue and
 * the random state are touched by that thread alone while it runs, so they have no lock. Stop
 * joins the thread before it closes the sockets.
 */
#include "tools/devsim/discovery_responder.h"

#include "net/socket_api.h"
#include "net/socket_utils.h"
#include "protocol/discovery_wire.h"
#include "tools/devsim/request_socket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

// How long the thread waits at most before it looks at the stop flag again.
constexpr int kStopCheckMs = 50;

struct AnswerName {
    std::string_view name;
    DiscoveryAnswer answer;
};

constexpr AnswerName kAnswerNames[] = {
    {"normal", DiscoveryAnswer::Normal},
    {"none", DiscoveryAnswer::None},
    {"wrong-magic", DiscoveryAnswer::WrongMagic},
    {"swapped-magic", DiscoveryAnswer::SwappedMagic},
    {"other-nonce", DiscoveryAnswer::OtherNonce},
    {"short", DiscoveryAnswer::Short},
    {"long", DiscoveryAnswer::Long},
    {"no-terminator", DiscoveryAnswer::NoTerminator},
    {"big-port", DiscoveryAnswer::BigPort},
    {"twice", DiscoveryAnswer::Twice},
};

std::string DottedText(uint32_t hostOrder) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", hostOrder >> 24, (hostOrder >> 16) & 0xFF,
                  (hostOrder >> 8) & 0xFF, hostOrder & 0xFF);
    return text;
}

// Reverses the four bytes whatever the host's own order: 0x11223344 becomes 0x44332211.
uint32_t ByteSwapped(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

// The socket a device answers from: its own address and the request port, so that the
// reply's source is the device even though many devices share one process.
Socket OpenReplySocket(uint32_t address) {
    const Socket s = OpenSocket(SOCK_DGRAM);
    if (s == kNoSocket) {
        return kNoSocket;
    }
    const int on = 1;
    // Has to come before bind: the request socket is open on this port already, and where it is
    // bound to the wildcard address the bind below could be refused without reuse.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(DISCOVERY_REQUEST_PORT);
    local.sin_addr.s_addr = address;
    // Replies sent to the group leave through the device's own interface instead of the one the
    // system would choose.
    in_addr outgoing{};
    outgoing.s_addr = address;
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0 ||
        setsockopt(s, IPPROTO_IP, IP_MULTICAST_IF, reinterpret_cast<const char*>(&outgoing),
                   sizeof outgoing) < 0) {
        closesocket(s);
        return kNoSocket;
    }
    return s;
}

} // namespace

std::optional<DiscoveryAnswer> ParseDiscoveryAnswer(std::string_view name) {
    for (const AnswerName& entry : kAnswerNames) {
        if (entry.name == name) {
            return entry.answer;
        }
    }
    return std::nullopt;
}

// One device's reply to one request, waiting for its time. The destination is fixed when it is
// queued; text, port and faults are filled in when it is sent. The header only declares the type,
// so the constructor and destructor, which need the vector's element complete, have to stay below
// this definition.
struct DiscoveryResponder::PendingReply {
    Clock::time_point due;
    int device;
    int32_t nonce;
    sockaddr_in to;
};

DiscoveryResponder::DiscoveryResponder(DiscoveryResponderOptions options)
    : m_options(std::move(options)) {}

// A std::thread destroyed while still joinable ends the program, so the join in Stop has to happen
// first.
DiscoveryResponder::~DiscoveryResponder() {
    Stop();
}

bool DiscoveryResponder::Start() {
    const uint32_t first = ResolveHost(m_options.firstAddress.c_str());
    if (first == INADDR_NONE || m_options.devices < 1) {
        Log("discovery: no device address from '" + m_options.firstAddress + "'");
        return false;
    }
    m_requestSocket = OpenRequestSocket(first, inet_addr(DISCOVERY_GROUP));
    if (m_requestSocket == kNoSocket) {
        Log("discovery: cannot join " + std::string(DISCOVERY_GROUP) + " on " +
            m_options.firstAddress + " port " + std::to_string(DISCOVERY_REQUEST_PORT));
        return false;
    }
    for (int i = 0; i < m_options.devices; ++i) {
        const uint32_t address = htonl(ntohl(first) + static_cast<uint32_t>(i));
        const std::string text = DottedText(ntohl(address));
        const Socket s = OpenReplySocket(address);
        if (s == kNoSocket) {
            Log("discovery: cannot bind " + text + " port " +
                std::to_string(DISCOVERY_REQUEST_PORT));
            // One device that cannot bind fails the whole start, so the request socket and the
            // reply sockets opened so far are released too.
            CloseSockets();
            return false;
        }
        m_deviceSockets.push_back(s);
        m_deviceAddresses.push_back(text);
    }
    // Seeding from the first address makes runs with the same address draw the same sequence of
    // jitter. Seed and stop flag are set before the thread exists, because Run reads both; a flag
    // left true by an earlier Stop would end it at once.
    m_randomState = ntohl(first);
    m_stop = false;
    m_thread = std::thread(&DiscoveryResponder::Run, this);
    Log("discovery: " + std::to_string(m_options.devices) + " device(s) from " +
        m_deviceAddresses.front() + " listening on " + DISCOVERY_GROUP + ":" +
        std::to_string(DISCOVERY_REQUEST_PORT));
    return true;
}

// Run sees the flag after a wait of at most kStopCheckMs. The join comes before the close, or the
// thread could still use a closed socket. Without a running thread there is nothing to join, so
// calling this after a failed Start or a second time is allowed.
void DiscoveryResponder::Stop() {
    m_stop = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
    CloseSockets();
}

void DiscoveryResponder::CloseSockets() {
    for (const Socket s : m_deviceSockets) {
        closesocket(s);
    }
    m_deviceSockets.clear();
    m_deviceAddresses.clear();
    if (m_requestSocket != kNoSocket) {
        closesocket(m_requestSocket);
        m_requestSocket = kNoSocket;
    }
}

// With ports {9500, 9501}, device 0 gets 9500 and device 5 gets index min(5, 1), which is 9501. An
// empty list gives 0.
int32_t DiscoveryResponder::BootPort(int device) const {
    const std::vector<int32_t>& ports = m_options.bootPorts;
    if (ports.empty()) {
        return 0;
    }
    return ports[std::min(static_cast<size_t>(device), ports.size() - 1)];
}

void DiscoveryResponder::Log(const std::string& line) const {
    if (m_options.log) {
        m_options.log(line);
    }
}

void DiscoveryResponder::Run() {
    unsigned char buffer[kLongReplySize];
    while (!m_stop) {
        int waitMs = kStopCheckMs;
        if (!m_pending.empty()) {
            // The front reply is the earliest, as Answer keeps the queue sorted. One due in 20 ms
            // makes the wait 20, one due in 300 ms is cut to 50, and one 5 ms late makes it 0.
            const auto untilDue = std::chrono::duration_cast<std::chrono::milliseconds>(
                m_pending.front().due - Clock::now());
            waitMs = std::clamp(static_cast<int>(untilDue.count()), 0, kStopCheckMs);
        }
        if (WaitSocket(m_requestSocket, 0, waitMs) > 0) {
            sockaddr_in from{};
            socklen_t fromLength = sizeof from;
            const int length = static_cast<int>(
                recvfrom(m_requestSocket, reinterpret_cast<char*>(buffer), sizeof buffer, 0,
                         reinterpret_cast<sockaddr*>(&from), &fromLength));
            // An empty datagram has length 0 and still counts as heard; only a failed receive is
            // passed over.
            if (length >= 0) {
                ++m_requests;
                int32_t nonce = 0;
                const std::string requester = DottedText(ntohl(from.sin_addr.s_addr)) + ":" +
                                              std::to_string(ntohs(from.sin_port));
                if (DecodeDiscoveryRequest(buffer, length, &nonce)) {
                    Log("discovery: request from " + requester + " nonce " + std::to_string(nonce));
                    Answer(nonce, from.sin_addr.s_addr, from.sin_port);
                } else {
                    Log("discovery: ignored " + std::to_string(length) + " bytes from " +
                        requester);
                }
            }
        }
        // Runs on every pass, also after a wait that heard nothing; otherwise delayed replies
        // would stay queued until the next request.
        SendDue();
    }
}

void DiscoveryResponder::Answer(int32_t nonce, uint32_t fromAddress, uint16_t fromPort) {
    if (m_options.answer == DiscoveryAnswer::None) {
        return;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    if (m_options.replyTo == DiscoveryReplyTo::Group) {
        to.sin_addr.s_addr = inet_addr(DISCOVERY_GROUP);
        to.sin_port = htons(DISCOVERY_REPLY_PORT);
    } else {
        to.sin_addr.s_addr = fromAddress;
        to.sin_port = fromPort;
    }
    const int copies = m_options.answer == DiscoveryAnswer::Twice ? 2 : 1;
    // Read once for all devices, so that equal delays give equal due times and the stable sort
    // below can keep the devices' order.
    const auto now = Clock::now();
    for (int device = 0; device < m_options.devices; ++device) {
        for (int copy = 0; copy < copies; ++copy) {
            // 64 bits: the largest delay and jitter the options allow add up beyond an int.
            int64_t delayMs = m_options.answerDelayMs;
            if (m_options.answerJitterMs > 0) {
                // A small linear congruential step: cheap, and the same spread on every platform.
                m_randomState = m_randomState * 1103515245u + 12345u;
                // The low bits of such a generator repeat after few steps, so the lowest eight are
                // dropped. The + 1 makes the upper bound reachable: a jitter of 20 takes the
                // remainder by 21, giving 0..20.
                delayMs +=
                    (m_randomState >> 8) % (static_cast<uint32_t>(m_options.answerJitterMs) + 1u);
            }
            m_pending.push_back({now + std::chrono::milliseconds(delayMs), device, nonce, to});
        }
    }
    // Replies go out in order of their due times; equal times keep the devices' order.
    std::stable_sort(m_pending.begin(), m_pending.end(),
                     [](const PendingReply& a, const PendingReply& b) { return a.due < b.due; });
    // Replies without a delay go out now instead of after the rest of the pass.
    SendDue();
}

void DiscoveryResponder::SendDue() {
    const auto now = Clock::now();
    size_t sent = 0;
    for (; sent < m_pending.size() && m_pending[sent].due <= now; ++sent) {
        const PendingReply& reply = m_pending[sent];
        // Asked when the reply is due, not when the request came. A device that is not answering
        // loses the reply: the loop still counts it, so the erase below removes it.
        if (m_options.answering && !m_options.answering(reply.device)) {
            continue;
        }
        DeviceRecord record{};
        record.magic = DISCOVERY_MAGIC;
        record.nonce = reply.nonce;
        record.port = m_options.reportPort.value_or(BootPort(reply.device));
        const std::string& text =
            m_options.reportAddress ? *m_options.reportAddress : m_deviceAddresses[reply.device];
        // The record starts zeroed and its last address byte is never copied to, so a longer text
        // is cut and still ends in a NUL.
        std::memcpy(record.address, text.data(),
                    std::min(text.size(), static_cast<size_t>(kDeviceAddressSize - 1)));
        int length = kDiscoveryRecordSize;
        switch (m_options.answer) {
        case DiscoveryAnswer::WrongMagic:
            record.magic = DISCOVERY_MAGIC ^ 0x01010101u;
            break;
        case DiscoveryAnswer::SwappedMagic:
            record.magic = ByteSwapped(DISCOVERY_MAGIC);
            break;
        case DiscoveryAnswer::OtherNonce:
            // Flipping the lowest bit always gives a different nonce: 6 becomes 7 and 7 becomes 6.
            record.nonce = reply.nonce ^ 1;
            break;
        case DiscoveryAnswer::Short:
            length = kShortReplySize;
            break;
        case DiscoveryAnswer::Long:
            length = kLongReplySize;
            break;
        case DiscoveryAnswer::NoTerminator:
            std::memset(record.address, 'x', kDeviceAddressSize);
            break;
        case DiscoveryAnswer::BigPort:
            // 9500 becomes 75036, whose low 16 bits are 9500 again, so a searcher that narrows the
            // port without a range check would take it for a good one.
            record.port += kBigPortOffset;
            break;
        default:
            break;
        }
        unsigned char datagram[kLongReplySize];
        // The long answer sends bytes past the encoded record; the fill gives them a fixed value
        // instead of whatever was on the stack.
        std::memset(datagram, 0xA5, sizeof datagram);
        EncodeDiscoveryReply(record, datagram);
        sendto(m_deviceSockets[reply.device], reinterpret_cast<const char*>(datagram), length, 0,
               reinterpret_cast<const sockaddr*>(&reply.to), sizeof reply.to);
    }
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(sent));
}
