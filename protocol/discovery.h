// The device search: one request through a chosen local interface, replies collected
// until the network has been quiet for a whole quiet time.
#pragma once

#include "protocol/discovery_wire.h"

#include <functional>

// Called once per accepted reply, in order of arrival.
using DeviceSink = std::function<void(const DeviceRecord&)>;

// The number of replies accepted, or -1 when the searching socket cannot be opened.
// localAddress is a dotted address or host name of this PC.
int CollectDeviceReplies(const char* localAddress, int quietMs, const DeviceSink& sink);
