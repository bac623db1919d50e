/*
 * Reads the address a device reported in its search reply, or words the line that says why the
 * reply is left out.
 */
#include "rollout/reply_addresses.h"

#include "base/printable_text.h"
#include "net/address_text.h"

#include <cstring>
#include <string_view>

namespace {

// The field may be full with no terminating null, so the length is bounded by its size. The view
// points into record and must not outlive it.
std::string_view AddressText(const DeviceRecord& record) {
    return {record.address, strnlen(record.address, sizeof record.address)};
}

} // namespace

std::string SkippedReply(const DeviceRecord& record, const std::string& why) {
    return "skipping the device that reported " + PrintableText(AddressText(record)) + ":" +
           std::to_string(record.port) + why;
}

std::optional<uint32_t> ReplyAddress(const DeviceRecord& record, std::string* skipped) {
    const std::optional<uint32_t> address = ParseDottedAddress(AddressText(record));
    if (!address) {
        *skipped = SkippedReply(record, std::string(": ") + kNotDottedReply);
    }
    return address;
}
