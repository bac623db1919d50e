#include "protocol/upgrade_exchange.h"

#include "net/socket_api.h"
#include "net/socket_utils.h"

#include <utility>

bool UpgradeResult::WholeImageSent() const {
    return failure == UpgradeFailure::None || failure == UpgradeFailure::NoReply ||
           failure == UpgradeFailure::ReplyShort;
}

UpgradeResult RunUpgrade(const char* address, uint16_t port, const FirmwareFile& file,
                         UpgradeObserver& observer, const UpgradeLimits& limits,
                         const std::string& expectedSha256) {
    UpgradeResult result;
    result.fileBytes = file.Size();
    observer.Connecting();
    const ConnectResult connection = ConnectTimeout(address, port, limits.connectMs);
    result.connection = connection.failure;
    const Socket s = connection.socket;
    if (connection.Connected()) {
        observer.Connected(s);
        observer.Sending();
        const UpgradeProgress progress = [&](uint64_t sent, uint64_t total) {
            result.bytesSent = sent;
            result.fileBytes = total;
            observer.Sent(sent, total);
        };
        SendResult sending = SendFirmwareImage(s, file, progress, limits, expectedSha256);
        result.failure = sending.failure;
        result.sha256 = std::move(sending.sha256);
        result.readCause = std::move(sending.readCause);
        if (sending.failure == UpgradeFailure::None) {
            observer.Waiting();
            const ReplyResult verdict =
                WaitUpgradeReply(s, limits.replyWaits, limits.waitSliceMs, limits.replyBudgetMs);
            result.failure = verdict.failure;
            result.reply = verdict.reply;
            result.replyBytes = verdict.received;
        }
    }
    result.outcome = ClassifyUpgrade(result.failure, result.reply);
    observer.Finished(result);
    if (result.failure == UpgradeFailure::ImageChanged) {
        ResetConnection(s);
    } else if (connection.Connected()) {
        closesocket(s);
    }
    return result;
}
