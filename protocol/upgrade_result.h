// What one upgrade exchange came to: a value without any socket, so that reports, journals and
// windows can hold it.
#pragma once

#include "net/connect_failure.h"
#include "protocol/upgrade_failure.h"
#include "protocol/upgrade_outcome.h"
#include "protocol/upgrade_wire.h"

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
