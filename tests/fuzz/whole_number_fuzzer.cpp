// Any text as a whole number of an option or a list, within any range: it is taken exactly
// when it is a sign (only where the range goes below 0) and decimal digits, nothing around
// them, whose value lies in the range, and then it is that value; leading zeros never make it
// octal.
#include "base/parse_integer.h"
#include "tests/fuzz/require.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// The value of text read digit by digit, its magnitude held apart from its sign, or nullopt.
struct Decimal {
    bool negative = false;
    unsigned long long magnitude = 0; // ULLONG_MAX once it is beyond every long long
};

std::optional<Decimal> DecimalValue(std::string_view text, bool signAllowed) {
    Decimal decimal;
    decimal.negative = signAllowed && !text.empty() && text.front() == '-';
    if (decimal.negative) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    constexpr unsigned long long kBeyond = ULLONG_MAX / 10 - 9;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        if (decimal.magnitude != ULLONG_MAX) {
            decimal.magnitude = decimal.magnitude > kBeyond
                                    ? ULLONG_MAX
                                    : decimal.magnitude * 10 + static_cast<unsigned>(c - '0');
        }
    }
    return decimal;
}

// The decimal as a long long, when it is one.
std::optional<long long> AsLongLong(const Decimal& decimal) {
    constexpr unsigned long long kMaxMagnitude = static_cast<unsigned long long>(LLONG_MAX);
    if (!decimal.negative) {
        return decimal.magnitude <= kMaxMagnitude
                   ? std::optional<long long>(static_cast<long long>(decimal.magnitude))
                   : std::nullopt;
    }
    if (decimal.magnitude == kMaxMagnitude + 1) {
        return LLONG_MIN;
    }
    return decimal.magnitude <= kMaxMagnitude
               ? std::optional<long long>(-static_cast<long long>(decimal.magnitude))
               : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first 16 bytes are the range's bounds, the rest the text.
    if (size < 16) {
        return 0;
    }
    long long min = 0;
    long long max = 0;
    std::memcpy(&min, data, sizeof min);
    std::memcpy(&max, data + 8, sizeof max);
    const std::string_view text(reinterpret_cast<const char*>(data + 16), size - 16);

    long long value = 0x5A5A5A5A;
    const bool taken = ParseInteger(text, min, max, &value);
    const std::optional<Decimal> decimal = DecimalValue(text, min < 0);
    const std::optional<long long> expected = decimal ? AsLongLong(*decimal) : std::nullopt;
    const bool inRange = expected && *expected >= min && *expected <= max;
    Require(taken == inRange);
    Require(value == (taken ? *expected : 0x5A5A5A5A));
    return 0;
}
