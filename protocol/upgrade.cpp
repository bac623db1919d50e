#include "protocol/upgrade.h"

#include "net/sent_bytes.h"
#include "net/socket_api.h"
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

// A send that did not go through: the device may have answered (or closed, or reset) first.
SendResult SendingFailed(Socket s, UpgradeFailure failure, SendResult result) {
    result.failure = failure;
    result.answered = WaitSocket(s, 0, 0) != 0;
    return result;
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
    SentBytes out(s);
    const int headerSent = SendAll(s, reinterpret_cast<const char*>(header), kUpgradeHeaderSize,
                                   limits.headerBudgetMs);
    out.Add(headerSent);
    if (headerSent != kUpgradeHeaderSize) {
        return SendingFailed(s, UpgradeFailure::HeaderNotSent, std::move(result));
    }
    if (progress) {
        progress(0, size);
    }
    // What the device acknowledged of the image, reported as it grows.
    uint64_t reported = 0;
    const auto acknowledged = [&](uint64_t bytes) {
        const uint64_t image =
            std::min<uint64_t>(bytes > kUpgradeHeaderSize ? bytes - kUpgradeHeaderSize : 0, size);
        if (image > reported) {
            reported = image;
            if (progress) {
                progress(image, size);
            }
        }
    };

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
        const int moved = SendAll(s, piece, static_cast<int>(count), limits.pieceBudgetMs);
        out.Add(moved);
        acknowledged(out.Acknowledged());
        if (moved != static_cast<int>(count)) {
            return SendingFailed(s, UpgradeFailure::PieceNotSent, std::move(result));
        }
        sent += count;
    }
    // The device answers only once the last byte is in; do not let it wait for that byte.
    PushPendingData(s);
    // The system's buffers may still hold much of the image; the device has it only once it
    // acknowledged it.
    switch (WaitAcknowledged(s, out, limits.pieceBudgetMs, acknowledged)) {
    case DrainEnd::Drained:
        break;
    case DrainEnd::Readable:
        result.failure = UpgradeFailure::PieceNotSent;
        result.answered = true;
        break;
    case DrainEnd::Stalled:
        result.failure = UpgradeFailure::PieceNotSent;
        break;
    }
    return result;
}

ReplyResult WaitUpgradeReply(Socket s, int waits, int waitMs, int replyBudgetMs) {
    bool readable = false;
    for (int wait = 0; wait < waits && !readable; ++wait) {
        readable = WaitReady(s, 0, waitMs) == 0;
    }
    if (!readable) {
        return {};
    }
    return ReadUpgradeReply(s, replyBudgetMs);
}

ReplyResult ReadUpgradeReply(Socket s, int replyBudgetMs) {
    ReplyResult result;
    unsigned char bytes[kUpgradeReplySize] = {};
    const int received =
        RecvAll(s, reinterpret_cast<char*>(bytes), kUpgradeReplySize, replyBudgetMs);
    result.received = received > 0 ? received : 0;
    result.reply = DecodeUpgradeReply(bytes, result.received);
    result.failure =
        received == kUpgradeReplySize ? UpgradeFailure::None : UpgradeFailure::ReplyShort;
    return result;
}
