#include "report/fleet_progress.h"

#include "report/byte_size.h"

#include <cstdio>

std::string RunningDeviceText(const RunningDevice& device) {
    char text[160];
    switch (device.step) {
    case RunningDevice::Step::Connecting:
        return "connecting";
    case RunningDevice::Step::Sending: {
        const double fraction = device.total == 0 ? 0.0
                                                  : static_cast<double>(device.sent) /
                                                        static_cast<double>(device.total);
        const std::string rate =
            device.stepSeconds > 0
                ? ByteSize(static_cast<double>(device.sent) / device.stepSeconds) + "/s"
                : "";
        std::snprintf(text, sizeof text, "%3d%%  %s / %s  %s", static_cast<int>(fraction * 100),
                      ByteSize(static_cast<double>(device.sent)).c_str(),
                      ByteSize(static_cast<double>(device.total)).c_str(), rate.c_str());
        return text;
    }
    case RunningDevice::Step::Waiting:
        std::snprintf(text, sizeof text, "waiting for the device's verdict, %d s",
                      static_cast<int>(device.stepSeconds));
        return text;
    case RunningDevice::Step::Restarting:
        std::snprintf(text, sizeof text, "Restarting (%d s)", static_cast<int>(device.stepSeconds));
        return text;
    }
    return {};
}

std::string FleetProgressLine(const FleetSnapshot& snapshot, const std::string& cutBy) {
    const size_t inExchange = snapshot.running.size() - static_cast<size_t>(snapshot.restarting);
    if (snapshot.stopping) {
        std::string line = "Stopping: " + std::to_string(inExchange) + " running will finish";
        if (snapshot.restarting == 0) {
            return line + ", no further device starts (" + cutBy + " cuts them)";
        }
        return line + ", " + std::to_string(snapshot.restarting) +
               " restarting are waited for, no further device starts (" + cutBy +
               " cuts them and ends the waits)";
    }
    std::string line = std::to_string(snapshot.ended) + " of " + std::to_string(snapshot.devices) +
                       " devices done, " + std::to_string(inExchange) + " running";
    if (snapshot.restarting > 0) {
        line += ", " + std::to_string(snapshot.restarting) + " restarting";
    }
    if (snapshot.failed > 0) {
        line += ", " + std::to_string(snapshot.failed) + " failed";
    }
    return line;
}
