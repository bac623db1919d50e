/*
 * Runs a device search that can be repeated over one socket. Open draws the nonce that Ask puts
 * into each request and that Listen demands of each reply, so both need a successful Open first.
 * Close ends the search, and the destructor calls it too; a later Open draws the nonce anew.
 */
#include "protocol/discovery_stream.h"

#include "net/multicast.h"
#include "net/socket_api.h"

#include <utility>

DiscoveryStream::DiscoveryStream(std::string localAddress)
    : m_localAddress(std::move(localAddress)) {}

DiscoveryStream::~DiscoveryStream() {
    Close();
}

bool DiscoveryStream::Open() {
    if (IsOpen()) {
        return true;
    }
    const MulticastResult endpoint = OpenMulticastSocket(
        m_localAddress.c_str(), DISCOVERY_REPLY_PORT, inet_addr(DISCOVERY_GROUP), 0);
    if (!endpoint.Opened()) {
        return false;
    }
    m_socket = endpoint.socket;
    EnlargeReceiveBuffer(m_socket);
    m_nonce = DrawDiscoveryNonce();
    return true;
}

void DiscoveryStream::Ask() {
    if (!IsOpen()) {
        return;
    }
    unsigned char request[kDiscoveryRecordSize];
    EncodeDiscoveryRequest(m_nonce, request);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(DISCOVERY_REQUEST_PORT);
    to.sin_addr.s_addr = inet_addr(DISCOVERY_GROUP);
    sendto(m_socket, reinterpret_cast<const char*>(request), kDiscoveryRecordSize, 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

void DiscoveryStream::Listen(int ms, const DeviceSink& sink) {
    if (!IsOpen()) {
        // The time is spent even without a socket, so a caller that loops over Listen does not
        // spin.
        SleepMilliseconds(ms);
        return;
    }
    unsigned char buffer[kDiscoveryRecordSize];
    // Only the first wait may last ms; later passes take just what is queued already. With ms =
    // 500 and two replies queued together, the waits are 500, 0 and 0, and the last ends the loop.
    for (int wait = ms; WaitSocket(m_socket, 0, wait) > 0; wait = 0) {
        const int received =
            ReceiveDatagram(m_socket, reinterpret_cast<char*>(buffer), sizeof buffer);
        DeviceRecord record;
        if (DecodeDiscoveryReply(buffer, received, m_nonce, &record)) {
            sink(record);
        }
    }
}

void DiscoveryStream::Close() {
    if (IsOpen()) {
        LeaveGroup(m_socket, inet_addr(DISCOVERY_GROUP));
        closesocket(m_socket);
        m_socket = kNoSocket;
    }
}
