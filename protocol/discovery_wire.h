// Discovery exchange: UDP, 76-byte records, every number little-endian on every host.
//
//   request  (to DISCOVERY_GROUP:54362, from port 54361)
//            offset 0 magic DISCOVERY_MAGIC (87 43 56 12), offset 4 nonce, offset 8: 68 zero bytes
//   reply    (to the searcher's port 54361)
//            offset 0 magic, offset 4 nonce of the request, offset 8 boot-service TCP port
//            (signed 32-bit), offset 12: 64 bytes address text, NUL-terminated
#pragma once

#include <cstdint>

inline constexpr uint32_t DISCOVERY_MAGIC = 0x12564387;
inline constexpr const char* DISCOVERY_GROUP = "234.200.200.1";
inline constexpr uint16_t DISCOVERY_REQUEST_PORT = 54362;
inline constexpr uint16_t DISCOVERY_REPLY_PORT = 54361;
inline constexpr int kDiscoveryRecordSize = 76;
inline constexpr int kDeviceAddressSize = 64;

// One accepted reply, decoded to host order; address is always NUL-terminated.
struct DeviceRecord {
    uint32_t magic;
    int32_t nonce;
    int32_t port;
    char address[kDeviceAddressSize];
};

// The search's nonce, 0..32767 on every platform. The generator is not seeded.
int32_t DrawDiscoveryNonce();

void EncodeDiscoveryRequest(int32_t nonce, unsigned char out[kDiscoveryRecordSize]);
// True when the request is well formed; stores its nonce.
bool DecodeDiscoveryRequest(const unsigned char* in, int length, int32_t* nonce);

// True when the first 76 bytes of a datagram of `length` bytes are a reply to `nonce`
// with a terminated address text; then fills record. Shorter datagrams are never replies.
bool DecodeDiscoveryReply(const unsigned char* in, int length, int32_t nonce, DeviceRecord* record);
void EncodeDiscoveryReply(const DeviceRecord& record, unsigned char out[kDiscoveryRecordSize]);
