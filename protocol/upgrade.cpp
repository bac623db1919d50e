#include "protocol/upgrade.h"

#include "net/socket_utils.h"
#include "protocol/firmware_file.h"
#include "protocol/sha256.h"

#include <algorithm>

namespace {

constexpr uint32_t kPieceBytes = 4096;

// Finishes the digest of the image as read, into *sha256 when given: whether it is the one
// expected (any is, when none is expected).
bool IsExpectedImage(Sha256& digest, const std::string& expected, std::string* sha256) {
    const std::string read = digest.FinishHex();
    if (sha256 != nullptr) {
        *sha256 = read;
    }
    return expected.empty() || read == expected;
}

} // namespace

int SendFirmware(int s, const char* path, const UpgradeProgress& progress,
                 const UpgradeLimits& limits) {
    FirmwareFile file;
    if (!OpenFirmwareFile(path, &file)) {
        return -1;
    }
    return SendFirmwareImage(s, file, progress, limits);
}

int SendFirmwareImage(int s, const FirmwareFile& file, const UpgradeProgress& progress,
                      const UpgradeLimits& limits, const std::string& expectedSha256,
                      std::string* sha256) {
    const uint32_t size = file.Size();
    Sha256 digest;
    // The check comes before the last piece goes out; an empty image has none but the header.
    if (size == 0 && !IsExpectedImage(digest, expectedSha256, sha256)) {
        return kUpgradeImageChanged;
    }
    unsigned char header[kUpgradeHeaderSize];
    EncodeUpgradeHeader(size, header);
    SetNonBlocking(s, 1);
    if (SendAll(s, reinterpret_cast<const char*>(header), kUpgradeHeaderSize,
                limits.headerBudgetMs) != kUpgradeHeaderSize) {
        return -2;
    }
    if (progress) {
        progress(0, size);
    }

    // The image streams through this one buffer; it is never held whole.
    char piece[kPieceBytes];
    uint32_t sent = 0;
    while (sent < size) {
        const uint32_t count = std::min(size - sent, kPieceBytes);
        if (!file.ReadAt(sent, piece, count)) {
            return -3;
        }
        digest.Update(piece, count);
        if (sent + count == size && !IsExpectedImage(digest, expectedSha256, sha256)) {
            return kUpgradeImageChanged;
        }
        if (SendAll(s, piece, static_cast<int>(count), limits.pieceBudgetMs) !=
            static_cast<int>(count)) {
            return -4;
        }
        sent += count;
        if (progress) {
            progress(sent, size);
        }
    }
    // The device answers only once the last byte is in; do not let it wait for that byte.
    PushPendingData(s);
    return 0;
}

int WaitUpgradeReply(int s, UpgradeReply* reply, int waits, int waitMs, int replyBudgetMs) {
    *reply = UpgradeReply{0, 0};
    bool readable = false;
    for (int wait = 0; wait < waits && !readable; ++wait) {
        readable = WaitReady(s, 0, waitMs) == 0;
    }
    if (!readable) {
        return kUpgradeNoReply;
    }
    unsigned char bytes[kUpgradeReplySize] = {};
    const int received =
        RecvAll(s, reinterpret_cast<char*>(bytes), kUpgradeReplySize, replyBudgetMs);
    *reply = DecodeUpgradeReply(bytes, received);
    return received;
}
