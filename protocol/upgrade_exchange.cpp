#include "protocol/upgrade_exchange.h"

#include "net/socket_api.h"
#include "net/socket_utils.h"

UpgradeResult RunUpgrade(const char* address, uint16_t port, const FirmwareFile& file,
                         UpgradeObserver& observer, const UpgradeLimits& limits,
                         const std::string& expectedSha256) {
    UpgradeResult result;
    observer.Connecting();
    result.connectResult = ConnectTimeout(address, port, limits.connectMs);
    const int s = result.connectResult;
    if (s > 0) {
        observer.Connected(s);
        observer.Sending();
        const UpgradeProgress progress = [&](uint64_t sent, uint64_t total) {
            result.bytesSent = sent;
            result.fileBytes = total;
            observer.Sent(sent, total);
        };
        result.sendResult =
            SendFirmwareImage(s, file, progress, limits, expectedSha256, &result.sha256);
        if (result.sendResult == 0) {
            observer.Waiting();
            result.waitResult = WaitUpgradeReply(s, &result.reply, limits.replyWaits,
                                                 limits.waitSliceMs, limits.replyBudgetMs);
        }
    }
    result.outcome =
        ClassifyUpgrade(result.connectResult, result.sendResult, result.waitResult, result.reply);
    observer.Finished(result);
    if (result.sendResult == kUpgradeImageChanged) {
        ResetConnection(s);
    } else if (s > 0) {
        closesocket(s);
    }
    return result;
}
