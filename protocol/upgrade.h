// One firmware upgrade over a connected socket: header, image, verdict.
#pragma once

#include "net/socket_utils.h"
#include "protocol/firmware_file.h"
#include "protocol/upgrade_failure.h"
#include "protocol/upgrade_limits.h"
#include "protocol/upgrade_wire.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Called once the header is out (sent = 0) and whenever the device has acknowledged more of the
// image, with the bytes of the image it acknowledged and the image size: what the device has,
// not what the system's buffers took.
using UpgradeProgress = std::function<void(uint64_t sent, uint64_t total)>;

// What sending an image came to.
struct SendResult {
    // None: the device acknowledged the header and the whole image.
    UpgradeFailure failure = UpgradeFailure::None;
    // The SHA-256 of the image as it was read, once all of it was read; else empty.
    std::string sha256;
    // Why the file could not be read (failure FileShort).
    std::string readCause;
    // Sending failed once the device had answered, closed or reset the connection: what it
    // answered may be waiting to be read (ReadUpgradeReply).
    bool answered = false;
};

// Sends the header and the file at path (UTF-8); failure FileNotOpened when it cannot be sent,
// before anything goes out. Switches the socket to non-blocking mode and never closes it.
// Takes the header and piece budgets of limits. Returns once the device has acknowledged the
// whole image; the piece budget also limits the time in which it acknowledges nothing more.
SendResult SendFirmware(Socket s, const char* path, const UpgradeProgress& progress = {},
                        const UpgradeLimits& limits = {});

// SendFirmware for a file opened already: file.Size() bytes read at offsets from its start,
// behind a header that announces them, each piece hashed as it is read. Unless the image read
// has the digest expectedSha256 (lower-case hex; empty: none expected), its last piece is not
// sent and the failure is ImageChanged, so that a device never gets a whole image other than
// the one that was checked.
SendResult SendFirmwareImage(Socket s, const FirmwareFile& file, const UpgradeProgress& progress,
                             const UpgradeLimits& limits, const std::string& expectedSha256 = {});

// What the wait for the device's verdict came to.
struct ReplyResult {
    UpgradeFailure failure = UpgradeFailure::NoReply; // None once all 8 bytes came, or ReplyShort
    int received = 0;                                 // bytes of the verdict that came, 0..8
    UpgradeReply reply{0, 0};                         // in host order; words not received stay 0
};

// Waits up to `waits` times waitMs for the socket to become readable (NoReply when it never
// does, at once for 0 waits), then for the 8 verdict bytes within replyBudgetMs.
ReplyResult WaitUpgradeReply(Socket s, int waits, int waitMs = 1000, int replyBudgetMs = 2000);

// The 8 verdict bytes of a socket that is readable already, within replyBudgetMs.
ReplyResult ReadUpgradeReply(Socket s, int replyBudgetMs);
