#include "protocol/upgrade_exchange.h"

#include "net/socket_api.h"
#include "net/socket_utils.h"

namespace {

// send(s, progress) runs SendFirmware or SendFirmwareImage on the connection.
template <typename Send>
UpgradeResult Exchange(const char* address, uint16_t port, UpgradeObserver& observer,
                       const UpgradeLimits& limits, const Send& send) {
    UpgradeResult result;
    observer.Connecting();
    result.connectResult = ConnectTimeout(address, port, limits.connectMs);
    const int s = result.connectResult;
    if (s > 0) {
        observer.Connected(s);
        observer.Sending();
        result.sendResult = send(s, [&](uint64_t sent, uint64_t total) {
            result.bytesSent = sent;
            result.fileBytes = total;
            observer.Sent(sent, total);
        });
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

} // namespace

UpgradeResult RunUpgrade(const char* address, uint16_t port, const char* path,
                         UpgradeObserver& observer, const UpgradeLimits& limits) {
    return Exchange(address, port, observer, limits, [&](int s, const UpgradeProgress& progress) {
        return SendFirmware(s, path, progress, limits);
    });
}

UpgradeResult RunUpgrade(const char* address, uint16_t port, const FirmwareFile& file,
                         UpgradeObserver& observer, const UpgradeLimits& limits) {
    return Exchange(address, port, observer, limits, [&](int s, const UpgradeProgress& progress) {
        return SendFirmwareImage(s, file, progress, limits,
                                 [&](const char* data, size_t size) { observer.Read(data, size); });
    });
}
