// Any datagram at all on the reply port: it is either skipped or taken over whole and sound,
// never half-listed, and nothing beyond its length or the record is ever touched.
#include "protocol/discovery_wire.h"
#include "tests/fuzz/require.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

int32_t NonceIn(const uint8_t* data) {
    return static_cast<int32_t>(
        static_cast<uint32_t>(data[4]) | static_cast<uint32_t>(data[5]) << 8 |
        static_cast<uint32_t>(data[6]) << 16 | static_cast<uint32_t>(data[7]) << 24);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int length = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    // Half the inputs search with the nonce the datagram carries, so that the accepting
    // path is explored as well as the rejecting ones.
    int32_t nonce = 12345;
    if (size >= 8) {
        nonce = NonceIn(data) ^ static_cast<int32_t>(size & 1);
    }
    DeviceRecord record;
    std::memset(&record, 0xA5, sizeof record);
    if (!DecodeDiscoveryReply(data, length, nonce, &record)) {
        return 0;
    }
    Require(size >= static_cast<size_t>(kDiscoveryRecordSize));
    Require(record.magic == DISCOVERY_MAGIC && record.nonce == nonce && NonceIn(data) == nonce);
    const size_t text = strnlen(record.address, sizeof record.address);
    Require(text < sizeof record.address);
    Require(std::memcmp(record.address, data + 12, text) == 0);
    for (size_t i = text; i < sizeof record.address; ++i) {
        Require(record.address[i] == 0);
    }
    unsigned char encoded[kDiscoveryRecordSize];
    EncodeDiscoveryReply(record, encoded);
    Require(std::memcmp(encoded, data, 12 + text) == 0);
    return 0;
}
