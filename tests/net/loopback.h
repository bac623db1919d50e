// Loopback sockets and a stopwatch for the network tests.
#pragma once

#include "net/socket_api.h"

#include <chrono>
#include <cstdint>

// Owns one socket handle and closes it.
class Socket {
public:
    explicit Socket(int s = -1) : m_s(s) {}
    ~Socket() { Reset(); }
    Socket(Socket&& other) noexcept : m_s(other.Release()) {}
    Socket& operator=(Socket&& other) noexcept {
        Reset(other.Release());
        return *this;
    }
    int Get() const { return m_s; }
    int Release() {
        int s = m_s;
        m_s = -1;
        return s;
    }
    void Reset(int s = -1);

private:
    int m_s;
};

uint32_t LoopbackAddress();
sockaddr_in LoopbackEndpoint(uint16_t port);
uint16_t LocalPort(int s);

// A TCP listener on 127.0.0.1 with a port of the system's choice.
Socket Listen(uint16_t* port);
Socket Accept(const Socket& listener);

// A TCP port on 127.0.0.1 that is bound but never listens, so connects to it are refused.
Socket RefusingPort(uint16_t* port);

// A UDP port on 127.0.0.1 that nobody holds right now.
uint16_t FreeUdpPort();

struct ConnectedPair {
    Socket client;
    Socket server;
};
ConnectedPair Connect();

// Aborts the connection: the peer sees a reset instead of an orderly close.
void CloseWithReset(Socket& s);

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
