// Whole numbers as people write them in options and lists, for every layer that reads them.
#pragma once

#include <string_view>

// A decimal integer written out in full (optional sign, digits, nothing around them)
// within [min, max]; false otherwise, leaving *value unchanged.
bool ParseInteger(std::string_view text, long long min, long long max, long long* value);
