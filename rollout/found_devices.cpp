/*
 * Turns search replies into the ordered list of devices a rollout contacts. The local address is
 * checked first, then every reply, whether received earlier or collected now, passes through the
 * same filter, which either keeps it or records why it was left out. What is kept is sorted,
 * stripped of duplicates, listed and returned. Finding no device is not a refusal: the result then
 * has an empty device list.
 */
#include "rollout/found_devices.h"

#include "net/local_addresses.h"
#include "net/socket_api.h"
#include "protocol/discovery.h"
#include "report/fleet_report.h"
#include "rollout/reply_addresses.h"

#include <algorithm>
#include <cstdint>
#include <utility>

FoundDevices FindDevices(const RolloutSearch& search,
                         const std::function<void(const std::string&)>& warn,
                         const std::function<void(const std::string&)>& list) {
    FoundDevices result;
    const std::string& local = search.localAddress;
    LocalNetwork network;
    if (!FindLocalNetwork(local.c_str(), &network)) {
        result.refusal = RolloutRefusal::SearchAddress;
        result.message = "--search: " + local + " is not an address of this PC's interfaces";
        return result;
    }
    std::vector<std::pair<uint32_t, Target>> found; // by the address in host order
    const auto leaveOut = [&](const DeviceRecord& record, const std::string& joint,
                              const std::string& why) {
        warn(SkippedReply(record, joint + why));
        result.leftOut.push_back({record, why});
    };
    const auto take = [&](const DeviceRecord& record) {
        std::string skipped;
        // On failure skipped holds the full warning text, while leftOut gets the fixed short
        // reason.
        const std::optional<uint32_t> address = ReplyAddress(record, &skipped);
        if (!address) {
            warn(skipped);
            result.leftOut.push_back({record, kNotDottedReply});
        } else if (!InLocalNetwork(*address, network)) {
            // The joint only shapes the warning; leftOut keeps the bare reason.
            leaveOut(record, ", ", "outside the network of " + local);
        } else if (record.port < 0 || record.port > 65535) {
            // Must come before the cast below: 65536 would wrap to port 0.
            leaveOut(record, ": ", "not a TCP port");
        } else {
            found.push_back(
                {ntohl(*address), {record.address, static_cast<uint16_t>(record.port)}});
        }
    };
    // Replies already at hand, even an empty set, mean that no search socket is opened.
    if (search.replies) {
        std::for_each(search.replies->begin(), search.replies->end(), take);
    } else if (CollectDeviceReplies(local.c_str(), search.quietMs, take) < 0) {
        result.refusal = RolloutRefusal::SearchSocket;
        result.message = "--search: cannot open the search socket on " + local + " UDP port " +
                         std::to_string(DISCOVERY_REPLY_PORT) + " (" + kReplyPortTaken + ")";
        return result;
    }
    // In address order, each device once, so that the first listed is the first upgraded.
    const auto key = [](const auto& device) { return std::pair(device.first, device.second.port); };
    std::sort(found.begin(), found.end(),
              [&](const auto& a, const auto& b) { return key(a) < key(b); });
    // unique drops only adjacent equals, so it needs the sort above. One address with two
    // different ports stays as two devices.
    found.erase(std::unique(found.begin(), found.end(),
                            [&](const auto& a, const auto& b) { return key(a) == key(b); }),
                found.end());
    list("Found " + DevicesText(found.size()) + " on " + local + "'s network:");
    for (const auto& [address, target] : found) {
        list("  " + TargetText(target));
        // Read as dotted, its text is already the address's own.
        result.devices.push_back({target, target.address});
    }
    return result;
}
