// The verdict as the tool decodes it, also when only part of it arrived.
#include "protocol/upgrade_wire.h"

#include <gtest/gtest.h>

namespace {

// The same buffer is decoded with ever smaller counts: at 6, the status keeps 0x1234 and its low
// half reads as zero, although the buffer holds 0x56 and 0x78 there. A count of -1 decodes like 0.
TEST(UpgradeWire, ReplyWordsAreBigEndianAndMissingBytesReadAsZero) {
    const unsigned char bytes[8] = {0xAA, 0xCC, 0xDD, 0x03, 0x12, 0x34, 0x56, 0x78};
    const struct {
        int received;
        uint32_t magic;
        uint32_t status;
    } cases[] = {
        {8, 0xAACCDD03, 0x12345678},
        {6, 0xAACCDD03, 0x12340000},
        {4, 0xAACCDD03, 0},
        {1, 0xAA000000, 0},
        {0, 0, 0},
        {-1, 0, 0},
    };
    for (const auto& c : cases) {
        const UpgradeReply reply = DecodeUpgradeReply(bytes, c.received);
        EXPECT_EQ(reply.magic, c.magic) << c.received << " bytes";
        EXPECT_EQ(reply.status, c.status) << c.received << " bytes";
    }
}

TEST(UpgradeWire, DeviceSideDecodesWhatTheToolEncodes) {
    unsigned char header[8];
    // The four bytes differ and each has its top bit set, so a byte order that differs between the
    // two sides, or a byte sign-extended on decoding, would change the length.
    EncodeUpgradeHeader(0xFEDCBA98, header);
    uint32_t length = 0;
    EXPECT_TRUE(DecodeUpgradeHeader(header, &length));
    EXPECT_EQ(length, 0xFEDCBA98u);
    // One flipped bit among the first four bytes must be enough for the header to be refused.
    header[3] ^= 1;
    EXPECT_FALSE(DecodeUpgradeHeader(header, &length));

    unsigned char reply[8];
    EncodeUpgradeReply(UpgradeReply{UPGRADE_MAGIC, 7}, reply);
    const unsigned char expected[8] = {0xAA, 0xCC, 0xDD, 0x03, 0, 0, 0, 7};
    EXPECT_TRUE(std::equal(expected, expected + 8, reply));
}

} // namespace
