// The addresses of a search as the command line takes them: the local address it goes
// through, and the addresses the devices report, which are text off the network. Only dotted
// IPv4 addresses are taken, and none is ever looked up.
#pragma once

#include "protocol/discovery_wire.h"

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>

// For LOCAL_ADDRESS: refuses a text that is not a dotted IPv4 address (an interface's name,
// another spelling of an address).
CLI::Validator LocalAddressText();

// The line that names a reply left out: "skipping the device that reported ADDRESS:PORT" and
// why, the address made printable.
std::string SkippedReply(const DeviceRecord& record, const std::string& why);

// The reply's address (network byte order) when it is a dotted IPv4 address; otherwise
// nullopt, with *skipped the line that names the reply.
std::optional<uint32_t> ReplyAddress(const DeviceRecord& record, std::string* skipped);
