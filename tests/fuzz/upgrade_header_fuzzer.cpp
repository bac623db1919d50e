// Whatever a tool sends first to a simulated device's boot service: the header is taken only
// with the magic, the length it announces is its second word exactly, and a header taken is
// the one the tool's encoder writes for that length.
#include "protocol/upgrade_wire.h"
#include "tests/fuzz/require.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The device reads exactly the header's bytes before it looks at them.
    if (size != static_cast<size_t>(kUpgradeHeaderSize)) {
        return 0;
    }
    uint32_t length = 0;
    const bool taken = DecodeUpgradeHeader(data, &length);
    Require(length == (static_cast<uint32_t>(data[4]) << 24 | static_cast<uint32_t>(data[5]) << 16 |
                       static_cast<uint32_t>(data[6]) << 8 | static_cast<uint32_t>(data[7])));
    const unsigned char magic[] = {0xAA, 0xCC, 0xDD, 0x03};
    Require(taken == (std::memcmp(data, magic, sizeof magic) == 0));
    if (taken) {
        unsigned char encoded[kUpgradeHeaderSize];
        EncodeUpgradeHeader(length, encoded);
        Require(std::memcmp(encoded, data, kUpgradeHeaderSize) == 0);
    }
    return 0;
}
