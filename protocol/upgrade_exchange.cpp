#include "upgrade_exchange.h"

#include "socket_api.h"
#include "socket_utils.h"

UpgradeResult RunUpgrade(const char* address, uint16_t port, const char* path,
                         UpgradeObserver& observer, const UpgradeLimits& limits) {
    UpgradeResult result;
    observer.Connecting();
    result.connectResult = ConnectTimeout(address, port, limits.connectMs);
    const int s = result.connectResult;
    if (s > 0) {
        observer.Connected(s);
        observer.Sending();
        result.sendResult = SendFirmware(
            s, path,
            [&](uint64_t sent, uint64_t total) {
                result.bytesSent = sent;
                result.fileBytes = total;
                observer.Sent(sent, total);
            },
            limits);
        if (result.sendResult == 0) {
            observer.Waiting();
            result.waitResult = WaitUpgradeReply(s, &result.reply, limits.replyWaits,
                                                 limits.waitSliceMs, limits.replyBudgetMs);
        }
    }
    result.outcome =
        ClassifyUpgrade(result.connectResult, result.sendResult, result.waitResult, result.reply);
    observer.Finished(result);
    if (s > 0) {
        closesocket(s);
    }
    return result;
}
