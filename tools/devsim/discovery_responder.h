// The device side of the discovery exchange for a group of simulated devices on one
// network segment: device i has the address firstAddress + i and answers every request
// heard on that segment with its own reply, sent from its own address.
#pragma once

#include "net/socket_utils.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// What each device puts on the wire for a request. Everything but Normal and Twice is a
// fault a searcher has to skip or cope with.
enum class DiscoveryAnswer {
    Normal,
    None,
    WrongMagic,
    SwappedMagic, // the magic in network byte order
    OtherNonce,
    Short,        // 75 bytes
    Long,         // 100 bytes: a valid reply and 24 bytes more
    NoTerminator, // 64 address bytes without a NUL
    BigPort,      // the boot port plus 65536
    Twice,
};

enum class DiscoveryReplyTo { Requester, Group };

// Accepts the command line's names: normal, none, wrong-magic, swapped-magic, other-nonce,
// short, long, no-terminator, big-port, twice.
std::optional<DiscoveryAnswer> ParseDiscoveryAnswer(std::string_view name);

inline constexpr int kShortReplySize = 75;
inline constexpr int kLongReplySize = 100;
inline constexpr int32_t kBigPortOffset = 65536;

struct DiscoveryResponderOptions {
    std::string firstAddress = "127.0.0.1";
    int devices = 1;
    // Boot-service TCP port of each device; devices past the end take the last entry.
    std::vector<int32_t> bootPorts = {9500};
    DiscoveryAnswer answer = DiscoveryAnswer::Normal;
    DiscoveryReplyTo replyTo = DiscoveryReplyTo::Requester;
    int answerDelayMs = 0;
    // Each reply is held back a further 0..answerJitterMs, drawn per reply.
    int answerJitterMs = 0;
    // Texts and port the replies carry; by default each device's own address and bootPort.
    std::optional<std::string> reportAddress;
    std::optional<int32_t> reportPort;
    // One line per event, without a newline; called on the responder's thread.
    std::function<void(const std::string&)> log;
    // Whether device i answers at the moment (not while it restarts); null: every device does.
    // Called on the responder's thread.
    std::function<bool(int device)> answering;
};

class DiscoveryResponder {
public:
    explicit DiscoveryResponder(DiscoveryResponderOptions options);
    ~DiscoveryResponder();
    DiscoveryResponder(const DiscoveryResponder&) = delete;
    DiscoveryResponder& operator=(const DiscoveryResponder&) = delete;

    // Opens the sockets and starts answering: true once every device listens; false (with a
    // log line saying why) when an address does not resolve or a socket cannot be set up.
    bool Start();
    void Stop();

    // Requests heard so far, valid or not.
    int Requests() const { return m_requests.load(); }

private:
    struct PendingReply;
    void Run();
    // from: the requester's address and port, in network byte order.
    void Answer(int32_t nonce, uint32_t fromAddress, uint16_t fromPort);
    void SendDue();
    void Log(const std::string& line) const;
    void CloseSockets();
    int32_t BootPort(int device) const;

    DiscoveryResponderOptions m_options;
    Socket m_requestSocket = kNoSocket;
    std::vector<Socket> m_deviceSockets;
    std::vector<std::string> m_deviceAddresses;
    std::vector<PendingReply> m_pending;
    unsigned m_randomState = 1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_requests{0};
    std::thread m_thread;
};
