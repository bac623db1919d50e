#include "tools/devsim/connection_gauge.h"

#include "net/socket_api.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr std::chrono::milliseconds kCloseInFlight{50};

} // namespace

int ConnectionGauge::Opened(Socket s, std::mutex* receiving, std::atomic<bool>* reset) {
    std::lock_guard lock(m_mutex);
    DropClosedByPeer();
    m_open.push_back(Connection{s, receiving, reset});
    // A tool that has a verdict closes that connection and may open its next one before the
    // close can be seen here (on a loaded machine, a few milliseconds later): before a new peak
    // is counted, a connection whose verdict is due is given a moment to be seen closed.
    const auto until = std::chrono::steady_clock::now() + kCloseInFlight;
    while (static_cast<int>(m_open.size()) > m_peak &&
           std::any_of(m_open.begin(), m_open.end(),
                       [](const Connection& connection) { return connection.verdictDue; }) &&
           std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        DropClosedByPeer();
    }
    m_peak = std::max(m_peak, static_cast<int>(m_open.size()));
    return static_cast<int>(m_open.size());
}

void ConnectionGauge::VerdictDue(Socket s) {
    std::lock_guard lock(m_mutex);
    for (Connection& connection : m_open) {
        connection.verdictDue = connection.verdictDue || connection.s == s;
    }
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
