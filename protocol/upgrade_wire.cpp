/*
 * Converts the upgrade header and the reply to and from their wire bytes. Both are two 32-bit
 * words, so one pair of helpers serves both directions, and shifting makes the result independent
 * of the host's byte order.
 */
#include "protocol/upgrade_wire.h"

#include <algorithm>

namespace {

void PutBigEndian(uint32_t value, unsigned char* out) {
    out[0] = static_cast<unsigned char>(value >> 24);
    out[1] = static_cast<unsigned char>(value >> 16);
    out[2] = static_cast<unsigned char>(value >> 8);
    out[3] = static_cast<unsigned char>(value);
}

uint32_t GetBigEndian(const unsigned char* in) {
    // Widened before shifting: a byte such as 0xAA promoted to int would be shifted into the sign
    // bit.
    return static_cast<uint32_t>(in[0]) << 24 | static_cast<uint32_t>(in[1]) << 16 |
           static_cast<uint32_t>(in[2]) << 8 | static_cast<uint32_t>(in[3]);
}

} // namespace

void EncodeUpgradeHeader(uint32_t length, unsigned char out[kUpgradeHeaderSize]) {
    PutBigEndian(UPGRADE_MAGIC, out);
    PutBigEndian(length, out + 4);
}

UpgradeReply DecodeUpgradeReply(const unsigned char in[kUpgradeReplySize], int received) {
    // Bytes that never arrived read as 0, as in the zeroed receive buffer of the exchange.
    unsigned char bytes[kUpgradeReplySize] = {};
    // A negative count copies nothing. With 6 bytes the magic is complete and the status has its
    // upper half.
    std::copy_n(in, std::clamp(received, 0, kUpgradeReplySize), bytes);
    return UpgradeReply{GetBigEndian(bytes), GetBigEndian(bytes + 4)};
}

bool DecodeUpgradeHeader(const unsigned char in[kUpgradeHeaderSize], uint32_t* length) {
    *length = GetBigEndian(in + 4);
    // The length is stored even when this is false, so callers must test the result before using
    // it.
    return GetBigEndian(in) == UPGRADE_MAGIC;
}

void EncodeUpgradeReply(const UpgradeReply& reply, unsigned char out[kUpgradeReplySize]) {
    PutBigEndian(reply.magic, out);
    PutBigEndian(reply.status, out + 4);
}
