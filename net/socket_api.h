// The one seam between the network code and the platform's sockets.
//
// Socket is the platform's own handle type (socket_type.h): a descriptor on POSIX systems,
// Winsock's 64-bit SOCKET on 64-bit Windows; kNoSocket is the platform's value for none.
#pragma once

#include "socket_platform.h"

// Starts the socket library (Winsock version 1.1); nothing to do on POSIX.
int StartSocketLibrary();
void StopSocketLibrary();

// Creates an IPv4 socket of the given type (SOCK_STREAM, SOCK_DGRAM); kNoSocket when none
// could be created.
Socket OpenSocket(int type);
// Whether the last OpenSocket of this thread failed for want of descriptors (the process's or
// the system's limit of open files), so that it may work once another socket is closed.
bool OutOfDescriptors();

void SleepMilliseconds(int ms);

// Ends both directions of a connection at once, from any thread: a transfer or a wait on it
// ends without waiting for its time limit, and what the send buffer still holds is dropped
// (the peer gets a reset when the owner closes the handle, which stays open until then).
int ShutdownSocket(Socket s);

// Closes a connection at once: the peer gets a reset instead of an orderly end, and what the
// send buffer still holds is dropped, so that it cannot take what came for complete.
void ResetConnection(Socket s);

// Waits up to ms for the socket to become readable (writable = 0) or writable.
// Returns like select: > 0 the socket is marked ready, 0 the time passed, < 0 an error.
// Interrupted waits are resumed with the time that is left.
int WaitSocket(Socket s, int writable, int ms);

// How a non-blocking connect stands.
enum class ConnectState {
    Pending, // no answer yet (or a failure already told)
    Connected,
    Refused,     // the peer refused the connection
    Unreachable, // the system has no route to the peer
};

// Starts a non-blocking connect on s: Pending, or how it ended at once.
ConnectState StartConnect(Socket s, const sockaddr_in& peer);

// One slice of the wait for a non-blocking connect: Connected once the connection is
// established; otherwise, only after the whole slice has passed (so that a refused connection
// takes as long as an unanswered one), Pending or how it failed.
ConnectState WaitConnectedSlice(Socket s, int ms);

// Binds a datagram socket for a multicast endpoint on the local address in local, so that it
// receives the group's datagrams and those addressed to that address, and sends group
// datagrams out through it. 0 on success, < 0 when the binding fails.
int BindMulticastEndpoint(Socket s, const sockaddr_in& local);
