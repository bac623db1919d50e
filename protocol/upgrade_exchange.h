// One whole upgrade of a device: connect, header and image, verdict, outcome, close. The
// dialog, the command line and the tests all run it. It keeps nothing between calls: each
// exchange has its own connection and piece buffer and reads the image at offsets, so several
// may run at once over one opened image, each on a thread of its own.
#pragma once

#include "protocol/firmware_file.h"
#include "protocol/upgrade.h"
#include "protocol/upgrade_outcome.h"
#include "protocol/upgrade_result.h"

#include <cstdint>
#include <string>

// The steps of one exchange as they happen, on the exchange's thread. Each does nothing
// unless overridden.
class UpgradeObserver {
public:
    virtual ~UpgradeObserver() = default;

    virtual void Connecting() {}
    // s is the exchange's connection until Finished returns: for socket options, or for
    // another thread to shut it down, which ends a transfer or a verdict wait at once.
    virtual void Connected([[maybe_unused]] Socket s) {}
    virtual void Sending() {}
    // Once the header is out (sent = 0) and whenever the device acknowledged more of the image.
    virtual void Sent([[maybe_unused]] uint64_t sent, [[maybe_unused]] uint64_t total) {}
    // Once the device has taken the whole image.
    virtual void Waiting() {}
    // Once, with the outcome, while the connection (when one was made) is still open; the
    // exchange closes it when this returns.
    virtual void Finished([[maybe_unused]] const UpgradeResult& result) {}
};

// Connects to address (dotted IPv4 or host name) and port within limits.connectMs, sends the
// opened image behind the header, waits for the verdict once the device has all of it, and
// closes the connection whatever happened after it was made: after a sending failure with a
// reset, so that the device does not take what it got for an image. Given expectedSha256
// (lower-case hex), the image read must have that digest before its last piece goes out.
UpgradeResult RunUpgrade(const char* address, uint16_t port, const FirmwareFile& file,
                         UpgradeObserver& observer, const UpgradeLimits& limits = {},
                         const std::string& expectedSha256 = {});
