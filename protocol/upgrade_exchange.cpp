#include "protocol/upgrade_exchange.h"

#include "net/socket_api.h"
#include "net/socket_utils.h"

#include <algorithm>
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
            // In waits of at most a second, as the devices' own tool waits.
            const int slice = std::clamp(limits.replyTimeoutMs, 1, 1000);
            const ReplyResult verdict = WaitUpgradeReply(
                s, (limits.replyTimeoutMs + slice - 1) / slice, slice, limits.replyBudgetMs);
            result.failure = verdict.failure;
            result.reply = verdict.reply;
            result.replyBytes = verdict.received;
        } else if (sending.answered) {
            // A device may give its verdict before it has taken the whole image (one that
            // refuses the image by its header does): a refusal that came whole is the outcome;
            // anything less leaves the sending failure. A success is not believed: the device
            // cannot have checked an image it did not have.
            const ReplyResult verdict = ReadUpgradeReply(s, limits.replyBudgetMs);
            if (verdict.failure == UpgradeFailure::None) {
                result.failure =
                    ClassifyUpgrade(verdict.failure, verdict.reply) == UpgradeOutcome::Succeeded
                        ? UpgradeFailure::EarlySuccess
                        : UpgradeFailure::None;
                result.reply = verdict.reply;
                result.replyBytes = verdict.received;
            }
        }
    }
    result.outcome = ClassifyUpgrade(result.failure, result.reply);
    observer.Finished(result);
    // Before the device took the whole image the send buffer may still hold the rest of it,
    // even all of it: closed in order, the connection would deliver it, and the device take it
    // for an image the exchange gave up on. A reset drops it.
    if (connection.Connected()) {
        if (!result.WholeImageSent()) {
            ResetConnection(s);
        } else {
            closesocket(s);
        }
    }
    return result;
}
