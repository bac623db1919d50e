/*
 * Words the state of a running fleet from a snapshot, without keeping anything between calls.
 * RunningDeviceText gives the line of one device. FleetProgressLine gives the overall counts, or
 * what happens next once the run is stopping, and FleetPanelLine builds on it by adding the
 * elapsed time, the rate and an estimate of the time left. That estimate comes from DevicesDone,
 * which counts partly sent images as fractions of a device.
 */
#include "report/fleet_progress.h"

#include "report/byte_size.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

std::string RunningDeviceText(const RunningDevice& device) {
    char text[160];
    switch (device.step) {
    case RunningDevice::Step::Connecting:
        return "connecting";
    case RunningDevice::Step::Sending: {
        // An image size of 0 shows as 0% instead of dividing by zero.
        const double fraction = device.total == 0 ? 0.0
                                                  : static_cast<double>(device.sent) /
                                                        static_cast<double>(device.total);
        const std::string rate =
            device.stepSeconds > 0
                ? ByteSize(static_cast<double>(device.sent) / device.stepSeconds) + "/s"
                : "";
        // The cast cuts off the fraction, so 99.9% still shows as 99%.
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

namespace {

std::string Failed(int failed) {
    return failed > 0 ? ", " + std::to_string(failed) + " failed" : "";
}

// How far the devices to be contacted have come, in devices: those ended, and the part of
// its image each running one took.
double DevicesDone(const FleetSnapshot& snapshot) {
    // Devices skipped as already upgraded are among the ended ones but took no time, so counting
    // them would make the pace look faster than it is.
    double done = snapshot.ended - snapshot.alreadyUpgraded;
    for (const RunningDevice& device : snapshot.running) {
        if (device.step == RunningDevice::Step::Waiting ||
            device.step == RunningDevice::Step::Restarting) {
            // These devices have taken the whole image; what is left for them is waiting, so they
            // count in full.
            done += 1;
        } else if (device.total > 0) {
            done += static_cast<double>(device.sent) / static_cast<double>(device.total);
        }
    }
    return done;
}

// "; 12 of 50 upgraded, 1 failed": the tally so far, after the stopping line.
std::string Tally(const FleetSnapshot& snapshot) {
    return "; " + std::to_string(snapshot.succeeded) + " of " + std::to_string(snapshot.devices) +
           " upgraded" + Failed(snapshot.failed);
}

} // namespace

std::string FleetProgressLine(const FleetSnapshot& snapshot, const std::string& cutBy) {
    // Restarting devices are still in the running list, so they are taken off to get those in an
    // exchange. The subtraction is unsigned: restarting must not exceed the list's size.
    const size_t inExchange = snapshot.running.size() - static_cast<size_t>(snapshot.restarting);
    // Returns before the counts are added, which is why FleetPanelLine appends the tally itself
    // while stopping.
    if (snapshot.stopping) {
        std::string line = "Stopping: " + std::to_string(inExchange) + " running will finish";
        if (snapshot.restarting == 0) {
            return line + ", no further device starts (" + cutBy + " cuts them)";
        }
        return line + ", " + std::to_string(snapshot.restarting) +
               " restarting are waited for, no further device starts (" + cutBy +
               " cuts them and ends the waits)";
    }
    std::string line;
    if (snapshot.canary == 1) {
        line = "Canary " + TargetText(snapshot.canaryDevice) + " first, then " +
               std::to_string(snapshot.afterCanary) + " more: ";
    } else if (snapshot.canary > 1) {
        line = "Canary of " + std::to_string(snapshot.canary) + " devices first, then " +
               std::to_string(snapshot.afterCanary) + " more: ";
    }
    line += std::to_string(snapshot.ended) + " of " + std::to_string(snapshot.devices) +
            " devices done, " + std::to_string(inExchange) + " running";
    if (snapshot.restarting > 0) {
        line += ", " + std::to_string(snapshot.restarting) + " restarting";
    }
    return line + Failed(snapshot.failed);
}

std::string FleetPanelLine(const FleetSnapshot& snapshot, const std::string& cutBy) {
    std::string line = FleetProgressLine(snapshot, cutBy);
    if (snapshot.stopping) {
        line += Tally(snapshot);
    }
    line += "; " + ElapsedText(snapshot.seconds) + " elapsed";
    // Both the rate and the estimate need elapsed time; the rate would divide by zero.
    if (snapshot.seconds <= 0) {
        return line;
    }
    line += ", " + ByteSize(static_cast<double>(snapshot.bytesSent) / snapshot.seconds) + "/s";
    const double done = DevicesDone(snapshot);
    const int toContact = snapshot.devices - snapshot.alreadyUpgraded;
    // Assumes the remaining devices go at the pace so far. With 20 devices, 2 skipped and 5 ended,
    // one waiting and one half sent, done is 3 + 1 + 0.5 = 4.5 of 18; after 60 s that gives 60 *
    // 13.5 / 4.5 = 180, "about 3:00 left". With nothing done there is no pace to go by, and with
    // everything done nothing is left.
    if (!snapshot.stopping && done > 0 && done < toContact) {
        line += ", about " + ElapsedText(snapshot.seconds * (toContact - done) / done) + " left";
    }
    return line;
}

std::string ElapsedText(double seconds) {
    // Rounded before it is split, so 59.6 s becomes "1:00" and not "0:60". Negative durations show
    // as "0:00".
    const long long whole = std::llround(std::max(seconds, 0.0));
    char text[32];
    if (whole >= 3600) {
        // For 3905 s: 3905 / 3600 = 1, 65 % 60 = 5 and 3905 % 60 = 5, hence "1:05:05".
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                      whole % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
    }
    return text;
}
