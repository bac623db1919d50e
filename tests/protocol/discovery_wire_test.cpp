/*
 * Checks the encoding and decoding of discovery datagrams in memory, without sockets. WireReply
 * lays out replies by hand: magic at offset 0, nonce at 4, port at 8 and 64 bytes of text at 12,
 * 76 bytes in all. The table feeds such replies to the decoder, which is asked for nonce 77, and
 * the last test compares the encoder's output with the same hand-made layout. An error made alike
 * in encoder and decoder therefore still shows.
 */
#include "protocol/discovery_wire.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A reply as a device puts it on the wire, written out byte by byte (little-endian words).
Bytes WireReply(uint32_t magic, uint32_t nonce, uint32_t port, const std::string& text,
                size_t length = kDiscoveryRecordSize) {
    // Allocated as at least a full record, so the writes at fixed offsets stay in bounds even for
    // a length of 75; the resize at the end then cuts or keeps the tail.
    Bytes out(std::max(length, static_cast<size_t>(kDiscoveryRecordSize)), 0);
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<unsigned char>(magic >> (8 * i));
        out[4 + i] = static_cast<unsigned char>(nonce >> (8 * i));
        out[8 + i] = static_cast<unsigned char>(port >> (8 * i));
    }
    // No terminator is written: a shorter text gets it from the zero filling, and a text of 64
    // characters has none.
    std::memcpy(out.data() + 12, text.data(), std::min<size_t>(text.size(), 64));
    out.resize(length);
    return out;
}

TEST(DiscoveryWire, RequestIsMagicNonceAndZeros) {
    std::array<unsigned char, kDiscoveryRecordSize> request;
    request.fill(0xEE);
    // The value needs three bytes, so it shows the byte order: 45 23 01 00. It lies above the
    // range of drawn nonces, which the encoder does not enforce.
    EncodeDiscoveryRequest(0x00012345, request.data());
    const unsigned char head[8] = {0x87, 0x43, 0x56, 0x12, 0x45, 0x23, 0x01, 0x00};
    EXPECT_EQ(0, std::memcmp(request.data(), head, sizeof head));
    for (int i = 8; i < kDiscoveryRecordSize; ++i) {
        EXPECT_EQ(0, request[i]) << "offset " << i;
    }
    int32_t nonce = -1;
    ASSERT_TRUE(DecodeDiscoveryRequest(request.data(), kDiscoveryRecordSize, &nonce));
    EXPECT_EQ(0x00012345, nonce);
    EXPECT_FALSE(DecodeDiscoveryRequest(request.data(), kDiscoveryRecordSize - 1, &nonce));
}

TEST(DiscoveryWire, NonceStaysInTheDevicesRange) {
    // If the draw never set the top one of its 15 bits, no nonce would exceed 16383. With even
    // odds for that bit, 2000 draws without it are practically impossible.
    bool aboveHalf = false;
    for (int i = 0; i < 2000; ++i) {
        const int32_t nonce = DrawDiscoveryNonce();
        ASSERT_GE(nonce, 0);
        ASSERT_LE(nonce, 32767);
        aboveHalf = aboveHalf || nonce > 16383;
    }
    EXPECT_TRUE(aboveHalf) << "the whole 15-bit range is used";
}

// The port and address are compared only for accepted datagrams; in the other cases they are
// placeholders.
struct ReplyCase {
    const char* name;
    Bytes datagram;
    bool accepted;
    int32_t port;
    std::string address;
};

class DiscoveryReplyDecoding : public ::testing::TestWithParam<ReplyCase> {};

TEST_P(DiscoveryReplyDecoding, AcceptsOnlyWellFormedRepliesToThisNonce) {
    const ReplyCase& c = GetParam();
    DeviceRecord record;
    // Filled with a nonzero pattern so that the zeros expected after the address must have been
    // written by the decoder.
    std::memset(&record, 0x5A, sizeof record);
    ASSERT_EQ(c.accepted, DecodeDiscoveryReply(c.datagram.data(),
                                               static_cast<int>(c.datagram.size()), 77, &record));
    if (!c.accepted) {
        return;
    }
    EXPECT_EQ(DISCOVERY_MAGIC, record.magic);
    EXPECT_EQ(77, record.nonce);
    EXPECT_EQ(c.port, record.port);
    EXPECT_EQ(c.address, record.address);
    // Nothing after the terminator is taken over.
    for (size_t i = c.address.size(); i < sizeof record.address; ++i) {
        EXPECT_EQ(0, record.address[i]) << "address byte " << i;
    }
}

Bytes WithGarbageAfterText() {
    Bytes reply = WireReply(DISCOVERY_MAGIC, 77, 9500, "10.0.0.7");
    // The text takes 8 characters and its terminator one, so the garbage starts at byte 9 of the
    // field and fills the remaining 55.
    std::memset(reply.data() + 12 + 9, 'Z', 64 - 9);
    return reply;
}

// The longest text that fits: 63 characters and the terminator fill the 64-byte field.
const std::string k63(63, 'h');

// NonceHighBits sends 65613, whose low 16 bits are 77, so a comparison of 16 bits would wrongly
// accept it. SwappedMagic is the magic with its four bytes reversed. The port is a signed 32-bit
// value taken without a range check: 0xFFFFFFFF is read as -1.
INSTANTIATE_TEST_SUITE_P(
    Table, DiscoveryReplyDecoding,
    ::testing::Values(
        ReplyCase{"Exact", WireReply(DISCOVERY_MAGIC, 77, 9500, "192.168.5.163"), true, 9500,
                  "192.168.5.163"},
        ReplyCase{"HostName63", WireReply(DISCOVERY_MAGIC, 77, 1, k63), true, 1, k63},
        ReplyCase{"EmptyText", WireReply(DISCOVERY_MAGIC, 77, 0, ""), true, 0, ""},
        ReplyCase{"BigPort", WireReply(DISCOVERY_MAGIC, 77, 75036, "a"), true, 75036, "a"},
        ReplyCase{"NegativePort", WireReply(DISCOVERY_MAGIC, 77, 0xFFFFFFFF, "a"), true, -1, "a"},
        ReplyCase{"LongDatagramFirst76", WireReply(DISCOVERY_MAGIC, 77, 9500, "x.y", 100), true,
                  9500, "x.y"},
        ReplyCase{"GarbageAfterTerminator", WithGarbageAfterText(), true, 9500, "10.0.0.7"},
        ReplyCase{"Short75", WireReply(DISCOVERY_MAGIC, 77, 9500, "a", 75), false, 0, ""},
        ReplyCase{"Empty", Bytes{}, false, 0, ""},
        ReplyCase{"WrongMagic", WireReply(0x12564386, 77, 9500, "a"), false, 0, ""},
        ReplyCase{"SwappedMagic", WireReply(0x87435612, 77, 9500, "a"), false, 0, ""},
        ReplyCase{"OtherNonce", WireReply(DISCOVERY_MAGIC, 78, 9500, "a"), false, 0, ""},
        ReplyCase{"NonceHighBits", WireReply(DISCOVERY_MAGIC, 77 + 0x10000, 9500, "a"), false, 0,
                  ""},
        ReplyCase{"NoTerminator", WireReply(DISCOVERY_MAGIC, 77, 9500, std::string(64, 'n')), false,
                  0, ""}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return info.param.name; });

TEST(DiscoveryWire, ReplyEncodingRoundTrips) {
    DeviceRecord record{};
    record.magic = DISCOVERY_MAGIC;
    record.nonce = 32767;
    // 75036 is 0x1251C, which needs a third byte on the wire: 1C 25 01 00. The record starts
    // zeroed, so the bytes after the text can be compared as well.
    record.port = 65536 + 9500;
    std::strcpy(record.address, "device-7.local");
    unsigned char wire[kDiscoveryRecordSize];
    EncodeDiscoveryReply(record, wire);
    EXPECT_EQ(WireReply(DISCOVERY_MAGIC, 32767, 65536 + 9500, "device-7.local"),
              Bytes(wire, wire + kDiscoveryRecordSize));
}

} // namespace
