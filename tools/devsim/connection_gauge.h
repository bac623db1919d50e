// How many connections are open at once across the simulated devices that share a gauge, and
// the most that ever were: what shows that a tool kept to its bound of parallel transfers.
#pragma once

#include <mutex>
#include <vector>

class ConnectionGauge {
public:
    // A device took connection s (already non-blocking), and holds `receiving` while it
    // receives from it. Returns the number open with it.
    int Opened(int s, std::mutex* receiving);
    // The device is about to close s. Nothing when the peer's close was counted already.
    void Closed(int s);

    int Current();
    int Peak() const;

private:
    struct Connection {
        int s;
        std::mutex* receiving;
    };

    void DropClosedByPeer();

    mutable std::mutex m_mutex;
    std::vector<Connection> m_open;
    int m_peak = 0;
};
