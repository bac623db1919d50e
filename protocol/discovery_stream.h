// A search kept open while devices restart: one socket on a local address, through which a
// request goes out whenever the caller asks, and which hands over the replies as they come.
// Each request of one stream carries the same nonce, so that a late reply to an earlier one
// still counts.
#pragma once

#include "protocol/discovery.h"

#include <string>

class DiscoveryStream {
public:
    explicit DiscoveryStream(std::string localAddress);
    ~DiscoveryStream();
    DiscoveryStream(const DiscoveryStream&) = delete;
    DiscoveryStream& operator=(const DiscoveryStream&) = delete;

    const std::string& LocalAddress() const { return m_localAddress; }
    // Opens the socket unless it is open. False when it cannot be: the address is not this PC's
    // any more, or the reply port is in use there (by another search).
    bool Open();
    bool IsOpen() const { return m_socket != kNoSocket; }
    // One request to the group, once open.
    void Ask();
    // Waits up to ms for the first reply, then hands it and those that came with it to sink.
    void Listen(int ms, const DeviceSink& sink);
    void Close();

private:
    std::string m_localAddress;
    Socket m_socket = kNoSocket;
    int32_t m_nonce = 0;
};
