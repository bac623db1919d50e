#include "protocol/discovery_wire.h"

#include <cstdlib>
#include <cstring>

namespace {

// Every word on the wire is little-endian whatever the host's own order.
void PutWord(unsigned char* out, uint32_t value) {
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 24);
}

uint32_t GetWord(const unsigned char* in) {
    return static_cast<uint32_t>(in[0]) | static_cast<uint32_t>(in[1]) << 8 |
           static_cast<uint32_t>(in[2]) << 16 | static_cast<uint32_t>(in[3]) << 24;
}

constexpr int kNonceOffset = 4;
constexpr int kPortOffset = 8;
constexpr int kAddressOffset = 12;

} // namespace

// The devices were built against a generator whose values stop at 32767; glibc's go
// up to 2^31 - 1, so only the low 15 bits are kept (Windows' values pass unchanged).
int32_t DrawDiscoveryNonce() {
    return static_cast<int32_t>(std::rand() & 0x7FFF);
}

void EncodeDiscoveryRequest(int32_t nonce, unsigned char out[kDiscoveryRecordSize]) {
    std::memset(out, 0, kDiscoveryRecordSize);
    PutWord(out, DISCOVERY_MAGIC);
    PutWord(out + kNonceOffset, static_cast<uint32_t>(nonce));
}

bool DecodeDiscoveryRequest(const unsigned char* in, int length, int32_t* nonce) {
    if (length < kDiscoveryRecordSize || GetWord(in) != DISCOVERY_MAGIC) {
        return false;
    }
    *nonce = static_cast<int32_t>(GetWord(in + kNonceOffset));
    return true;
}

bool DecodeDiscoveryReply(const unsigned char* in, int length, int32_t nonce,
                          DeviceRecord* record) {
    if (length < kDiscoveryRecordSize || GetWord(in) != DISCOVERY_MAGIC ||
        static_cast<int32_t>(GetWord(in + kNonceOffset)) != nonce) {
        return false;
    }
    // A text without its terminator within the field cannot be shown or resolved safely.
    const unsigned char* text = in + kAddressOffset;
    const void* end = std::memchr(text, 0, kDeviceAddressSize);
    if (end == nullptr) {
        return false;
    }
    record->magic = DISCOVERY_MAGIC;
    record->nonce = nonce;
    record->port = static_cast<int32_t>(GetWord(in + kPortOffset));
    // Nothing after the terminator is taken over.
    std::memset(record->address, 0, kDeviceAddressSize);
    std::memcpy(record->address, text, static_cast<const unsigned char*>(end) - text);
    return true;
}

void EncodeDiscoveryReply(const DeviceRecord& record, unsigned char out[kDiscoveryRecordSize]) {
    PutWord(out, record.magic);
    PutWord(out + kNonceOffset, static_cast<uint32_t>(record.nonce));
    PutWord(out + kPortOffset, static_cast<uint32_t>(record.port));
    std::memcpy(out + kAddressOffset, record.address, kDeviceAddressSize);
}
