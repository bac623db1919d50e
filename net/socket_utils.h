// Socket utilities: every blocking call is bounded in milliseconds; transfers give byte counts.
//
// A budget is a stall allowance: each pass of a transfer loop spends one slice of it,
// and it is restored in full whenever the pass moved at least one byte.
#pragma once

#include "net/connect_failure.h"
#include "socket_type.h"

#include <cstdint>
#include <string>

// IPv4 address in network byte order for a dotted text (ParseDottedAddress) or a host name
// (IsHostName, then the system's lookup); INADDR_NONE for any other text, the all-ones address,
// and a name that does not resolve.
uint32_t ResolveHost(const char* address);

// The dotted local address a socket is bound to or sends from (a connection's own end); empty
// when the system does not say.
std::string LocalAddressOf(Socket s);

// ioctlsocket(FIONBIO); mode 1 switches the socket to non-blocking.
int SetNonBlocking(Socket s, unsigned long mode);

// 0 ready; -1 the time passed or the socket is not marked; < -1 (or -1) a wait error.
int WaitReady(Socket s, int writable, int limitMs);

// Bytes received (0..count), a negative recv result, or -1 after 31 empty receives in a row.
int RecvAll(Socket s, char* buffer, int count, int budgetMs);

// Bytes sent (0..count) in sends of at most 2048 bytes, a negative send result,
// or -1 after 31 empty sends in a row.
int SendAll(Socket s, const char* data, int count, int budgetMs);

// Switches Nagle's algorithm off, which hands what it still holds back to the network at
// once: for the end of a transfer, so that its last short segment does not wait for the
// peer's (possibly delayed) acknowledgement. The result of setsockopt.
int PushPendingData(Socket s);

// A connected non-blocking socket, which the caller closes, or why there is none.
struct ConnectResult {
    Socket socket = kNoSocket;
    ConnectFailure failure = ConnectFailure::NoAnswer;

    bool Connected() const { return failure == ConnectFailure::None; }
};

ConnectResult ConnectTimeout(const char* address, uint16_t port, int limitMs);
