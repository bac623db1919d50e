// The devices a search found, as a rollout takes them: only those of the local address's
// network, each on the address and port it reported, in address order, each once.
#pragma once

#include "fleet/targets.h"
#include "protocol/discovery_wire.h"
#include "rollout/refusal.h"
#include "rollout/request.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

// A reply the search left out, and why: "not a dotted IPv4 address", "outside the network of
// 192.168.5.10", "not a TCP port".
struct LeftOutReply {
    DeviceRecord record;
    std::string why;
};

struct FoundDevices {
    std::optional<RolloutRefusal> refusal; // none once the search ran
    std::string message;                   // why it did not
    std::vector<ResolvedTarget> devices;
    std::vector<LeftOutReply> leftOut; // in the order the replies came
};

// Searches through search.localAddress (or takes the replies it received already). warn is
// told of each reply left out, list of the heading and each device found.
FoundDevices FindDevices(const RolloutSearch& search,
                         const std::function<void(const std::string&)>& warn,
                         const std::function<void(const std::string&)>& list);
