/*
 * Builds a run's id from 16 random bytes, two lower-case hex digits for each.
 */
#include "rollout/run_identity.h"

#include <array>
#include <cstdio>
#include <random>

std::string NewRunId() {
    std::array<uint8_t, 16> bytes{};
    if (!SystemRandomBytes(bytes.data(), bytes.size())) {
        // The library's source, which reads the system's by other means.
        std::random_device source;
        for (uint8_t& byte : bytes) {
            byte = static_cast<uint8_t>(source());
        }
    }
    std::string id;
    for (const uint8_t byte : bytes) {
        char hex[3];
        // The zero padding keeps the id at 32 digits: byte 10 gives "0a", not "a".
        std::snprintf(hex, sizeof hex, "%02x", byte);
        id += hex;
    }
    return id;
}
