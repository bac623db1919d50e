// Loopback sockets and a stopwatch for the network tests.
#pragma once

#include "net/socket_api.h"

#include <chrono>
#include <cstdint>

// Owns one socket handle and closes it.
class OwnedSocket {
public:
    explicit OwnedSocket(Socket s = kNoSocket) : m_s(s) {}
    ~OwnedSocket() { Reset(); }
    OwnedSocket(OwnedSocket&& other) noexcept : m_s(other.Release()) {}
    OwnedSocket& operator=(OwnedSocket&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    Socket Get() const { return m_s; }
    Socket Release() {
        const Socket s = m_s;
        m_s = kNoSocket;
        return s;
    }
    void Reset(Socket s = kNoSocket);

private:
    Socket m_s;
};

uint32_t LoopbackAddress();
sockaddr_in LoopbackEndpoint(uint16_t port);
uint16_t LocalPort(Socket s);

// A TCP listener on 127.0.0.1 with a port of the system's choice.
OwnedSocket Listen(uint16_t* port);
OwnedSocket Accept(const OwnedSocket& listener);

// A TCP port on 127.0.0.1 that is bound but never listens, so connects to it are refused.
OwnedSocket RefusingPort(uint16_t* port);

// A UDP port on 127.0.0.1 that nobody holds right now.
uint16_t FreeUdpPort();

struct ConnectedPair {
    OwnedSocket client;
    OwnedSocket server;
};
ConnectedPair Connect();

// Aborts the connection: the peer sees a reset instead of an orderly close.
void CloseWithReset(OwnedSocket& s);

class Stopwatch {
public:
    Stopwatch() : m_start(std::chrono::steady_clock::now()) {}
    long long Ms() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - m_start)
            .count();
    }

private:
    std::chrono::steady_clock::time_point m_start;
};
