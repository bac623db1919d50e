// What has gone out through one connection: the bytes handed to it, and of those what its peer
// has acknowledged, which is what the peer has. The first runs ahead of the second by what the
// system's buffers hold.
#pragma once

#include "socket_type.h"

#include <cstdint>
#include <functional>

class SentBytes {
public:
    // Readies s for following (FollowSendQueue).
    explicit SentBytes(Socket s);

    // Counts what a send call moved; a failed send moved nothing.
    void Add(int moved);
    uint64_t Handed() const { return m_handed; }
    // Of Handed, those the peer acknowledged, never fewer than an earlier answer; all of them
    // where the system cannot tell.
    uint64_t Acknowledged();

private:
    Socket m_s;
    bool m_followed; // the system tells what is queued; a look that fails then changes nothing
    uint64_t m_handed = 0;
    uint64_t m_acknowledged = 0;
};

enum class DrainEnd {
    Drained,  // the peer acknowledged everything handed to the connection
    Readable, // before that, the peer answered, closed or reset the connection
    Stalled,  // nothing more was acknowledged for the whole budget
};

// Waits for the end of what was handed to s to reach the peer, looking at the send queue every
// few milliseconds (no system signals an emptied queue); grew(acknowledged) is called with the
// count at the start and whenever it grew. The budget limits time without progress, not total time.
DrainEnd WaitAcknowledged(Socket s, SentBytes& sent, int budgetMs,
                          const std::function<void(uint64_t acknowledged)>& grew);
