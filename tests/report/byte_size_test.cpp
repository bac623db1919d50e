// Byte counts and rates as the progress bar and the live panel show them.
#include "report/byte_size.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteSize, WholeBytesThenOneDecimalOfTheLargestUnitBelow1024) {
    const struct {
        double bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {512, "512 B"},
        {1023, "1023 B"},
        {1023.49, "1023 B"}, // a rate
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {1047961, "1023.4 KiB"},
        {3 << 20, "3.0 MiB"},
        {1288490189, "1.2 GiB"},
        {2147483647, "2.0 GiB"}, // the largest image
        {4.0 * (1ull << 40), "4096.0 GiB"},
        // What would print as 1024 of a unit is the next unit.
        {1023.7, "1.0 KiB"},
        {1048575, "1.0 MiB"},
        {1023.99 * (1 << 20), "1.0 GiB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ByteSize(c.bytes), c.text) << c.bytes;
    }
}

} // namespace
