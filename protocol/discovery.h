// The device search: one request through a chosen local interface, replies collected
// until the network has been quiet for a whole quiet time.
#pragma once

#include "net/socket_utils.h"
#include "protocol/discovery_wire.h"

#include <functional>

// Called once per accepted reply, in order of arrival.
using DeviceSink = std::function<void(const DeviceRecord&)>;

// Why a search socket could not be opened on an address of this PC: one process at a time
// holds a local address's reply port.
inline constexpr const char* kReplyPortTaken =
    "the port is already in use there, e.g. by another search or by an upgrade waiting for its "
    "devices to answer again";

// Asks for a receive buffer that holds the replies of many devices at once.
void EnlargeReceiveBuffer(Socket s);

// The number of replies accepted, or -1 when the searching socket cannot be opened.
// localAddress is a dotted address or host name of this PC.
int CollectDeviceReplies(const char* localAddress, int quietMs, const DeviceSink& sink);
