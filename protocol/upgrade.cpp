#include "protocol/upgrade.h"

#include "net/socket_utils.h"
#include "protocol/firmware_file.h"
#include "protocol/sha256.h"

#include <algorithm>

namespace {

constexpr uint32_t kPieceBytes = 4096;

// Finishes the digest of the image as read into *sha256: whether it is the one expected (any
// is, when none is expected).
bool IsExpectedImage(Sha256& digest, const std::string& expected, std::string* sha256) {
    *sha256 = digest.FinishHex();
    return expected.empty() || *sha256 == expected;
}

} // namespace

SendResult SendFirmware(Socket s, const char* path, const UpgradeProgress& progress,
                        const UpgradeLimits& limits) {
    FirmwareFile file;
    if (!OpenFirmwareFile(path, &file)) {
        return {.failure = UpgradeFailure::FileNotOpened};
    }
    return SendFirmwareImage(s, file, progress, limits);
}

SendResult SendFirmwareImage(Socket s, const FirmwareFile& file, const UpgradeProgress& progress,
                             const UpgradeLimits& limits, const std::string& expectedSha256) {
    SendResult result;
    const uint32_t size = file.Size();
    Sha256 digest;
    // The check comes before the last piece goes out; an empty image has none but the header.
    if (size == 0 && !IsExpectedImage(digest, expectedSha256, &result.sha256)) {
        result.failure = UpgradeFailure::ImageChanged;
        return result;
    }
    unsigned char header[kUpgradeHeaderSize];
    EncodeUpgradeHeader(size, header);
    SetNonBlocking(s, 1);
    if (SendAll(s, reinterpret_cast<const char*>(header), kUpgradeHeaderSize,
                limits.headerBudgetMs) != kUpgradeHeaderSize) {
        return {.failure = UpgradeFailure::HeaderNotSent};
    }
    if (progress) {
        progress(0, size);
    }

    // The image streams through this one buffer; it is never held whole.
    char piece[kPieceBytes];
    uint32_t sent = 0;
    while (sent < size) {
        const uint32_t count = std::min(size - sent, kPieceBytes);
        if (!file.ReadAt(sent, piece, count, &result.readCause)) {
            result.failure = UpgradeFailure::FileShort;
            return result;
        }
        digest.Update(piece, count);
        if (sent + count == size && !IsExpectedImage(digest, expectedSha256, &result.sha256)) {
            result.failure = UpgradeFailure::ImageChanged;
            return result;
        }
        if (SendAll(s, piece, static_cast<int>(count), limits.pieceBudgetMs) !=
            static_cast<int>(count)) {
            result.failure = UpgradeFailure::PieceNotSent;
            return result;
        }
        sent += count;
        if (progress) {
            progress(sent, size);
        }
    }
    // The device answers only once the last byte is in; do not let it wait for that byte.
    PushPendingData(s);
    return result;
}

ReplyResult WaitUpgradeReply(Socket s, int waits, int waitMs, int replyBudgetMs) {
    ReplyResult result;
    bool readable = false;
    for (int wait = 0; wait < waits && !readable; ++wait) {
        readable = WaitReady(s, 0, waitMs) == 0;
    }
    if (!readable) {
        return result;
    }
    unsigned char bytes[kUpgradeReplySize] = {};
    const int received =
        RecvAll(s, reinterpret_cast<char*>(bytes), kUpgradeReplySize, replyBudgetMs);
    result.received = received > 0 ? received : 0;
    result.reply = DecodeUpgradeReply(bytes, result.received);
    result.failure =
        received == kUpgradeReplySize ? UpgradeFailure::None : UpgradeFailure::ReplyShort;
    return result;
}
