/*
 * Tracks how much of what was sent on a connection its peer has confirmed, and waits for the rest.
 * The sender passes each send's result to Add, Acknowledged subtracts what the platform still
 * holds queued, and WaitAcknowledged polls until the two counts meet, the peer becomes readable or
 * progress stops.
 */
#include "net/sent_bytes.h"

#include "net/send_queue.h"
#include "net/socket_api.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr int kLookEveryMs = 10;

} // namespace

SentBytes::SentBytes(Socket s) : m_s(s), m_followed(FollowSendQueue(s)) {}

void SentBytes::Add(int moved) {
    if (moved > 0) {
        m_handed += static_cast<uint64_t>(moved);
    }
}

uint64_t SentBytes::Acknowledged() {
    if (!m_followed) {
        // Both counts are then equal, so WaitAcknowledged returns Drained without waiting.
        m_acknowledged = m_handed;
    } else if (const std::optional<uint64_t> queued = UnacknowledgedBytes(m_s, m_handed)) {
        // 1000 handed with 300 queued gives 700. The min keeps the unsigned subtraction from
        // wrapping, and the max keeps the count from falling.
        m_acknowledged = std::max(m_acknowledged, m_handed - std::min(*queued, m_handed));
    }
    return m_acknowledged;
}

DrainEnd WaitAcknowledged(Socket s, SentBytes& sent, int budgetMs,
                          const std::function<void(uint64_t acknowledged)>& grew) {
    using Clock = std::chrono::steady_clock;
    uint64_t acknowledged = sent.Acknowledged();
    if (grew) {
        grew(acknowledged);
    }
    Clock::time_point lastGrowth = Clock::now();
    while (acknowledged < sent.Handed()) {
        if (Clock::now() - lastGrowth >= std::chrono::milliseconds(budgetMs)) {
            return DrainEnd::Stalled;
        }
        // A failed wait counts as readable: the receive that follows tells what happened.
        const bool readable = WaitSocket(s, 0, kLookEveryMs) != 0;
        const uint64_t now = sent.Acknowledged();
        if (now > acknowledged) {
            acknowledged = now;
            lastGrowth = Clock::now();
            if (grew) {
                grew(acknowledged);
            }
        }
        // Checked after the new count, so an answer that arrives together with the last
        // acknowledgement still ends as Drained.
        if (readable && acknowledged < sent.Handed()) {
            return DrainEnd::Readable;
        }
    }
    return DrainEnd::Drained;
}
