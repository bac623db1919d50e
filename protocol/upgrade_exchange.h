// One whole upgrade of a device: connect, header and image, verdict, outcome, close. The
// dialog, the command line and the tests all run it. It keeps nothing between calls: each
// exchange has its own connection and piece buffer and reads the image at offsets, so several
// may run at once over one opened image, each on a thread of its own.
#pragma once

#include "protocol/firmware_file.h"
#include "protocol/upgrade.h"
#include "protocol/upgrade_outcome.h"

#include <cstdint>
#include <string>

struct UpgradeResult {
    UpgradeOutcome outcome = UpgradeOutcome::Failed;
    // The step that failed; None once the device's whole verdict came, whatever it says.
    UpgradeFailure failure = UpgradeFailure::NotConnected;
    // Why no connection was made; None once one was.
    ConnectFailure connection = ConnectFailure::NoAnswer;
    UpgradeReply reply{0, 0}; // the verdict, as far as it came
    int replyBytes = 0;       // of the verdict that came, 0..8
    // Of the image, what the device acknowledged, once the header was out.
    uint64_t bytesSent = 0;
    uint64_t fileBytes = 0; // the image size
    // Why the file could not be read, when that ended the exchange (failure FileShort).
    std::string readCause;
    // The SHA-256 of the image as this exchange read it, once it read all of it; else empty.
    std::string sha256;

    // Whether the device took the header and the whole image, so that the verdict was waited
    // for, or gave its verdict before that.
    bool WholeImageSent() const;
    bool VerdictReceived() const { return failure == UpgradeFailure::None; }
};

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
