#include "net/multicast.h"
#include "net/socket_api.h"

// Winsock delivers group datagrams to a socket bound to an interface address and sends them
// out through that interface, so the endpoint binds the address itself.
int BindMulticastEndpoint(Socket s, const sockaddr_in& local) {
    return bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local);
}

// Winsock fails a datagram longer than the buffer with WSAEMSGSIZE after filling the buffer;
// its first bytes are what the caller gets, as elsewhere.
int ReceiveDatagram(Socket s, char* buffer, int length) {
    const int received = recv(s, buffer, length, 0);
    if (received == SOCKET_ERROR && WSAGetLastError() == WSAEMSGSIZE) {
        return length;
    }
    return received;
}
