/*
 * Accepts a number only if std::from_chars consumed the whole text, so "12x" and " 12" are
 * refused.
 */
#include "base/parse_integer.h"

#include <charconv>

bool ParseInteger(std::string_view text, long long min, long long max, long long* value) {
    // Without the sign test, "-0" would parse to 0 and pass a range that starts at 0.
    if (text.empty() || (text.front() == '-' && min >= 0)) {
        return false;
    }
    long long parsed = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    if (error != std::errc() || stop != end || parsed < min || parsed > max) {
        return false;
    }
    *value = parsed;
    return true;
}
