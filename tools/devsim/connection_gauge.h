// How many connections are open at once across the simulated devices that share a gauge, and
// the most that ever were: what shows that a tool kept to its bound of parallel transfers.
#pragma once

#include "net/socket_utils.h"

#include <atomic>
#include <mutex>
#include <vector>

class ConnectionGauge {
public:
    // A device took connection s (already non-blocking), and holds `receiving` while it
    // receives from it. A look of the gauge's that finds the connection reset takes that error
    // from the device's next receive, so it sets *reset instead. Returns the number open with it.
    int Opened(Socket s, std::mutex* receiving, std::atomic<bool>* reset);
    // The device is sending its verdict on s: the tool's close is due.
    void VerdictDue(Socket s);
    // The device is about to close s. Nothing when the peer's close was counted already.
    void Closed(Socket s);

    int Current();
    int Peak() const;

private:
    struct Connection {
        Socket s;
        std::mutex* receiving;
        std::atomic<bool>* reset;
        bool verdictDue = false;
    };

    void DropClosedByPeer();

    mutable std::mutex m_mutex;
    std::vector<Connection> m_open;
    int m_peak = 0;
};
