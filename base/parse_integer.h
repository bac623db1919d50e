// Whole numbers as people write them in options and lists, for every layer that reads them.
#pragma once

#include <string_view>

// A decimal integer written out in full (digits, leading zeros allowed, nothing around them)
// within [min, max]; false otherwise, leaving *value unchanged. No '+' is taken, and a '-' only
// where the range reaches below 0: a port or a count has no sign.
bool ParseInteger(std::string_view text, long long min, long long max, long long* value);
