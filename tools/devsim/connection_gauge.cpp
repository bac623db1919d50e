#include "tools/devsim/connection_gauge.h"

#include "net/socket_api.h"

#include <algorithm>

int ConnectionGauge::Opened(Socket s, std::mutex* receiving, std::atomic<bool>* reset) {
    std::lock_guard lock(m_mutex);
    DropClosedByPeer();
    m_open.push_back(Connection{s, receiving, reset});
    m_peak = std::max(m_peak, static_cast<int>(m_open.size()));
    return static_cast<int>(m_open.size());
}

void ConnectionGauge::Closed(Socket s) {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_open, [s](const Connection& connection) { return connection.s == s; });
}

int ConnectionGauge::Current() {
    std::lock_guard lock(m_mutex);
    DropClosedByPeer();
    return static_cast<int>(m_open.size());
}

int ConnectionGauge::Peak() const {
    std::lock_guard lock(m_mutex);
    return m_peak;
}

// A tool that closes one connection and opens the next is seen by two device threads, which
// may notice in either order; counted by the thread that noticed, the two would overlap. So a
// connection whose peer's close has arrived counts as ended already: a look at the socket
// finds the end with nothing before it, or the reset, while data still unread keeps it open.
// The look waits for a receive of the device's own to finish (under Wine a look in between
// makes that receive fail); the devices close their sockets only after Closed, so every socket
// looked at here is still theirs, and non-blocking.
void ConnectionGauge::DropClosedByPeer() {
    std::erase_if(m_open, [](const Connection& connection) {
        std::lock_guard lock(*connection.receiving);
        if (WaitSocket(connection.s, 0, 0) <= 0) {
            return false;
        }
        char byte = 0;
        const int peeked = static_cast<int>(recv(connection.s, &byte, 1, MSG_PEEK));
        if (peeked < 0) {
            *connection.reset = true;
        }
        return peeked <= 0;
    });
}
