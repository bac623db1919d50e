/*
 * Builds the loopback sockets that the network tests talk through. Listen and RefusingPort share
 * BoundStream and differ only in the call to listen, while Connect joins Listen, a client's
 * connect and Accept into one pair. Handles travel as OwnedSocket, so they close with their
 * holder.
 */
#include "tests/net/loopback.h"

#include <gtest/gtest.h>

namespace {

OwnedSocket BoundStream(uint16_t* port) {
    OwnedSocket s(OpenSocket(SOCK_STREAM));
    // Port 0 lets the system choose; LocalPort reads the choice back after bind.
    sockaddr_in local = LoopbackEndpoint(0);
    if (bind(s.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        ADD_FAILURE() << "cannot bind a TCP socket on 127.0.0.1";
    }
    *port = LocalPort(s.Get());
    return s;
}

} // namespace

void OwnedSocket::Reset(Socket s) {
    if (m_s != kNoSocket) {
        closesocket(m_s);
    }
    // The old handle is closed before the new one is taken over.
    m_s = s;
}

uint32_t LoopbackAddress() {
    return htonl(INADDR_LOOPBACK);
}

sockaddr_in LoopbackEndpoint(uint16_t port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    endpoint.sin_addr.s_addr = LoopbackAddress();
    return endpoint;
}

uint16_t LocalPort(Socket s) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    getsockname(s, reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

OwnedSocket Listen(uint16_t* port) {
    OwnedSocket s = BoundStream(port);
    listen(s.Get(), 8);
    return s;
}

OwnedSocket Accept(const OwnedSocket& listener) {
    return OwnedSocket(accept(listener.Get(), nullptr, nullptr));
}

OwnedSocket RefusingPort(uint16_t* port) {
    return BoundStream(port);
}

uint16_t FreeUdpPort() {
    OwnedSocket probe(OpenSocket(SOCK_DGRAM));
    sockaddr_in local = LoopbackEndpoint(0);
    bind(probe.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local);
    // The number is read before probe closes on return, which frees the port for the caller.
    return LocalPort(probe.Get());
}

ConnectedPair Connect() {
    uint16_t port = 0;
    OwnedSocket listener = Listen(&port);
    ConnectedPair pair;
    pair.client = OwnedSocket(OpenSocket(SOCK_STREAM));
    sockaddr_in peer = LoopbackEndpoint(port);
    // The listener's backlog completes the handshake, so connect can return before Accept runs on
    // this same thread.
    if (connect(pair.client.Get(), reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        ADD_FAILURE() << "cannot connect on 127.0.0.1";
    }
    pair.server = Accept(listener);
    return pair;
}

void CloseWithReset(OwnedSocket& s) {
    linger abort{};
    abort.l_onoff = 1;
    abort.l_linger = 0;
    setsockopt(s.Get(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&abort), sizeof abort);
    s.Reset();
}
