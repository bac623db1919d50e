// Upgrade exchange on the device's boot-service TCP port; every number is big-endian.
//
//   tool -> device   offset 0  magic   UPGRADE_MAGIC (AA CC DD 03)
//                    offset 4  length  image size in bytes, unsigned 32-bit
//                    offset 8  image   the file's bytes, unchanged
//   device -> tool   offset 0  magic   UPGRADE_MAGIC
//                    offset 4  status  0 accepted, device restarting; other values: failed
#pragma once

#include <cstdint>

inline constexpr uint32_t UPGRADE_MAGIC = 0xAACCDD03;
inline constexpr int DEFAULT_DEVICE_PORT = 9500;
inline constexpr int kUpgradeHeaderSize = 8;
inline constexpr int kUpgradeReplySize = 8;

struct UpgradeReply {
    uint32_t magic;
    uint32_t status;
};

void EncodeUpgradeHeader(uint32_t length, unsigned char out[kUpgradeHeaderSize]);
// Decodes the first `received` bytes (0..8); words not received stay 0.
UpgradeReply DecodeUpgradeReply(const unsigned char in[kUpgradeReplySize], int received);

// The device side reads these; kept here so both ends share one description.
bool DecodeUpgradeHeader(const unsigned char in[kUpgradeHeaderSize], uint32_t* length);
void EncodeUpgradeReply(const UpgradeReply& reply, unsigned char out[kUpgradeReplySize]);
