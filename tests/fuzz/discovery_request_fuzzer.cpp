// Any datagram on a simulated device's request port: it is answered only when it is a whole
// request with the magic, with the nonce it carries, and nothing beyond its length is read.
#include "protocol/discovery_wire.h"
#include "tests/fuzz/require.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

uint32_t LittleEndianWord(const uint8_t* data) {
    return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
           static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int length = size > INT_MAX ? INT_MAX : static_cast<int>(size);
    int32_t nonce = -12345;
    const bool taken = DecodeDiscoveryRequest(data, length, &nonce);
    const bool whole = size >= static_cast<size_t>(kDiscoveryRecordSize);
    Require(taken == (whole && LittleEndianWord(data) == DISCOVERY_MAGIC));
    if (!taken) {
        Require(nonce == -12345);
        return 0;
    }
    Require(nonce == static_cast<int32_t>(LittleEndianWord(data + 4)));
    // What the searcher sends for that nonce reads back the same.
    unsigned char request[kDiscoveryRecordSize];
    EncodeDiscoveryRequest(nonce, request);
    int32_t again = 0;
    Require(DecodeDiscoveryRequest(request, kDiscoveryRecordSize, &again) && again == nonce);
    Require(std::memcmp(request, data, 8) == 0);
    return 0;
}
