#include "protocol/upgrade.h"

#include "net/socket_utils.h"
#include "protocol/firmware_file.h"

#include <algorithm>

namespace {

constexpr uint32_t kPieceBytes = 4096;

// Closes the file on every way out of SendFirmware.
class StreamCloser {
public:
    explicit StreamCloser(std::FILE* stream) : m_stream(stream) {}
    ~StreamCloser() { std::fclose(m_stream); }
    StreamCloser(const StreamCloser&) = delete;
    StreamCloser& operator=(const StreamCloser&) = delete;

private:
    std::FILE* m_stream;
};

} // namespace

int SendFirmware(int s, const char* path, const UpgradeProgress& progress,
                 const UpgradeLimits& limits) {
    FirmwareFile file{};
    if (!OpenFirmwareFile(path, &file)) {
        return -1;
    }
    StreamCloser closer(file.stream);
    return SendFirmwareImage(s, file, progress, limits);
}

int SendFirmwareImage(int s, const FirmwareFile& file, const UpgradeProgress& progress,
                      const UpgradeLimits& limits, const UpgradePieceRead& pieceRead) {
    unsigned char header[kUpgradeHeaderSize];
    EncodeUpgradeHeader(file.size, header);
    SetNonBlocking(s, 1);
    if (SendAll(s, reinterpret_cast<const char*>(header), kUpgradeHeaderSize,
                limits.headerBudgetMs) != kUpgradeHeaderSize) {
        return -2;
    }
    if (progress) {
        progress(0, file.size);
    }

    // The image streams through this one buffer; it is never held whole.
    char piece[kPieceBytes];
    uint32_t remaining = file.size;
    while (remaining > 0) {
        const uint32_t count = std::min(remaining, kPieceBytes);
        if (std::fread(piece, 1, count, file.stream) != count) {
            return -3;
        }
        if (pieceRead) {
            pieceRead(piece, count);
        }
        if (SendAll(s, piece, static_cast<int>(count), limits.pieceBudgetMs) !=
            static_cast<int>(count)) {
            return -4;
        }
        remaining -= count;
        if (progress) {
            progress(file.size - remaining, file.size);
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
