// The platform's view of a connection's send queue: what was handed to the connection but not
// yet acknowledged by its peer. A send completes once the system holds the bytes, which to a
// slow peer behind a fast link may be megabytes before the peer has them.
#pragma once

#include "socket_type.h"

#include <cstdint>
#include <optional>

// Whether UnacknowledgedBytes can follow s. Where the system cannot tell how much is queued,
// bounds the send buffer instead, so that little can be, and is false.
bool FollowSendQueue(Socket s);

// Of the `handed` bytes given to s so far, those its peer has not acknowledged yet, unsent or in
// flight; nullopt when the system cannot tell.
std::optional<uint64_t> UnacknowledgedBytes(Socket s, uint64_t handed);
