#include "report/byte_size.h"

#include <cstdio>

std::string ByteSize(double bytes) {
    static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB"};
    int unit = 0;
    // Up a unit as soon as the value would print as 1024 of this one: "1023 B" is followed by
    // "1.0 KiB", not "1024 B".
    while (unit < 3 && bytes >= 1024 - (unit == 0 ? 0.5 : 0.05)) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, kUnits[unit]);
    return text;
}
