#include "protocol/discovery.h"

#include "net/multicast.h"
#include "net/socket_api.h"

namespace {

void SendRequest(Socket s, uint32_t group, const unsigned char* request) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(DISCOVERY_REQUEST_PORT);
    to.sin_addr.s_addr = group;
    sendto(s, reinterpret_cast<const char*>(request), kDiscoveryRecordSize, 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

} // namespace

void EnlargeReceiveBuffer(Socket s) {
    // Many devices answer within a few milliseconds of each other and the kernel charges each
    // 76-byte datagram several hundred bytes of buffer, so 64 KiB holds only about 150 of them.
    // The system may grant less than asked (Linux caps it at net.core.rmem_max).
    const int bufferBytes = 4 * 1024 * 1024;
    setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bufferBytes),
               sizeof bufferBytes);
}

int CollectDeviceReplies(const char* localAddress, int quietMs, const DeviceSink& sink) {
    unsigned char buffer[kDiscoveryRecordSize];
    const int32_t nonce = DrawDiscoveryNonce();
    EncodeDiscoveryRequest(nonce, buffer);

    const uint32_t group = inet_addr(DISCOVERY_GROUP);
    const MulticastResult endpoint =
        OpenMulticastSocket(localAddress, DISCOVERY_REPLY_PORT, group, 0);
    if (!endpoint.Opened()) {
        return -1;
    }
    const Socket s = endpoint.socket;
    EnlargeReceiveBuffer(s);
    SendRequest(s, group, buffer);

    // Every datagram, accepted or not, starts a whole new quiet time.
    int accepted = 0;
    while (WaitSocket(s, 0, quietMs) > 0) {
        const int received = ReceiveDatagram(s, reinterpret_cast<char*>(buffer), sizeof buffer);
        DeviceRecord record;
        if (!DecodeDiscoveryReply(buffer, received, nonce, &record)) {
            continue;
        }
        ++accepted;
        sink(record);
    }

    LeaveGroup(s, group);
    closesocket(s);
    return accepted;
}
