#include "net/send_queue.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>

bool FollowSendQueue(Socket s) {
    return UnacknowledgedBytes(s, 0).has_value();
}

// SIOCOUTQ counts what the socket holds that the peer has not acknowledged, sent or not.
std::optional<uint64_t> UnacknowledgedBytes(Socket s, uint64_t) {
    int queued = 0;
    if (ioctl(s, SIOCOUTQ, &queued) != 0 || queued < 0) {
        return std::nullopt;
    }
    return static_cast<uint64_t>(queued);
}
