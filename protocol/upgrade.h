// One firmware upgrade over a connected socket: header, image, verdict.
#pragma once

#include "protocol/firmware_file.h"
#include "protocol/upgrade_wire.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

inline constexpr int kUpgradeNoReply = 10;
inline constexpr int kUpgradeReplyWaits = 100;
inline constexpr int kUpgradeConnectMs = 2000;

// The time limits of one upgrade exchange; the defaults are what the devices are known to
// tolerate, tests pass shorter ones. Budgets limit time without progress, not total time.
struct UpgradeLimits {
    int connectMs = kUpgradeConnectMs;
    int headerBudgetMs = 3000;
    int pieceBudgetMs = 20000;
    // The verdict: up to replyWaits waits of waitSliceMs for it to begin, then a budget for
    // all of its bytes.
    int replyWaits = kUpgradeReplyWaits;
    int waitSliceMs = 1000;
    int replyBudgetMs = 2000;
};

// Called once the header is out (sent = 0) and after every piece, with the bytes of the
// image sent so far and the image size.
using UpgradeProgress = std::function<void(uint64_t sent, uint64_t total)>;

// 0 all sent; -1 the file cannot be opened (or is not a regular file under 2 GiB), nothing sent;
// -2 header not sent completely; -3 the file yielded fewer bytes; -4 a piece not sent completely;
// kUpgradeImageChanged the image read was not the one expected, its last piece held back.
// path is UTF-8. Switches the socket to non-blocking mode and never closes it. Takes the
// header and piece budgets of limits.
int SendFirmware(int s, const char* path, const UpgradeProgress& progress = {},
                 const UpgradeLimits& limits = {});

inline constexpr int kUpgradeImageChanged = -5;

// SendFirmware for a file opened already: file.Size() bytes read at offsets from its start,
// behind a header that announces them, each piece hashed as it is read. Unless the image read
// has the digest expectedSha256 (lower-case hex; empty: none expected), its last piece is not
// sent and the result is kUpgradeImageChanged, so that a device never gets a whole image other
// than the one that was checked. *sha256 (when given) gets the digest of the image read when
// all of it was read, else nothing. -1 is never returned.
int SendFirmwareImage(int s, const FirmwareFile& file, const UpgradeProgress& progress,
                      const UpgradeLimits& limits, const std::string& expectedSha256 = {},
                      std::string* sha256 = nullptr);

// 10 when the socket never became readable within `waits` waits of waitMs;
// otherwise the RecvAll result for the 8 reply bytes (8 for a complete reply).
int WaitUpgradeReply(int s, UpgradeReply* reply, int waits, int waitMs = 1000,
                     int replyBudgetMs = 2000);
