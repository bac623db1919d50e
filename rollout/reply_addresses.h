// The addresses the devices report in their search replies: text off the network. Only dotted
// IPv4 addresses are taken, and none is ever looked up.
#pragma once

#include "protocol/discovery_wire.h"

#include <cstdint>
#include <optional>
#include <string>

// The line that names a reply left out: "skipping the device that reported ADDRESS:PORT" and
// why, the address made printable.
std::string SkippedReply(const DeviceRecord& record, const std::string& why);

// Why a reply is left out whose address is not a dotted IPv4 address.
inline constexpr const char* kNotDottedReply = "not a dotted IPv4 address";

// The reply's address (network byte order) when it is a dotted IPv4 address; otherwise
// nullopt, with *skipped the line that names the reply.
std::optional<uint32_t> ReplyAddress(const DeviceRecord& record, std::string* skipped);
