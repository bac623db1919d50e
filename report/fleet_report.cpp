/*
 * Builds the texts and the JSON that describe a fleet run before, during and after it: headings, a
 * line per device or retry, the grouped failures, the closing tally and the machine-readable
 * report. Both the lines and the JSON take an outcome's meaning from its row in the outcome table
 * and its cause from DeviceCause, so they agree with each other. The functions work on the reports
 * they are given and keep no state, so the tallies are as complete as the list passed in.
 */
#include "report/fleet_report.h"

#include "base/exit_statuses.h"
#include "report/fleet_progress.h"

#include <algorithm>
#include <cmath>

std::string ImageDigestLine(const std::string& path, const std::string& sha256) {
    return "SHA-256 " + sha256 + "  " + path;
}

std::string SignedByLine(const std::string& keyPath, const std::string& fingerprint) {
    return "Signed by " + keyPath + " (SHA-256 of the key " + fingerprint + ")";
}

nlohmann::ordered_json JsonTextOrNull(const std::string& text) {
    // A default-constructed JSON value is null, so the key stays in the output and readers can
    // tell "none" from a text.
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

std::string DevicesText(size_t devices) {
    return std::to_string(devices) + (devices == 1 ? " device" : " devices");
}

std::string FleetHeading(size_t devices, const FleetImage& image, int parallel,
                         std::optional<int> alreadyUpgraded) {
    std::string heading =
        "Upgrading " + DevicesText(devices) + " with " + image.file + " (" +
        std::to_string(image.bytes) + " bytes, SHA-256 " + image.sha256 + "), " +
        std::to_string(std::min(static_cast<size_t>(std::max(parallel, 1)), devices)) +
        " at a time";
    // Tests whether a count was given, not its value: a given 0 is still printed as "0 already
    // upgraded".
    if (alreadyUpgraded) {
        heading += "; " + std::to_string(*alreadyUpgraded) + " already upgraded, not contacted";
    }
    return heading;
}

std::string DryRunHeading(size_t wouldBeUpgraded, const FleetImage& image) {
    return "Would upgrade " + DevicesText(wouldBeUpgraded) + " with " + image.file + " (" +
           std::to_string(image.bytes) + " bytes, SHA-256 " + image.sha256 + ")";
}

std::string DryRunRefusalLine(const std::string& cause) {
    return "Would not upgrade: " + cause;
}

std::string DeviceResultText(const DeviceReport& report, const CauseWording& wording) {
    const UpgradeOutcomeDescription& outcome = DescribeUpgradeOutcome(report.Outcome());
    std::string text = outcome.text;
    // A device with nothing failed (it holds the image, or would be sent it) has nothing to
    // explain, but why a resumed run would contact it again.
    if (report.Outcome() == UpgradeOutcome::WouldBeUpgraded && !report.contactAgain.empty()) {
        return text + " (" + report.contactAgain + ")";
    }
    // Covers Succeeded, AlreadyUpgraded and a plain WouldBeUpgraded. A device that did not return
    // has another status and gets its cause below.
    if (outcome.exitStatus == kExitOk) {
        const std::string note = ReturnNote(report.returned);
        return note.empty() ? text : text + " (" + note + ")";
    }
    if (const std::string cause = DeviceCause(report, wording); !cause.empty()) {
        text += " (" + cause + ")";
    }
    return text;
}

std::string DeviceLine(const DeviceReport& report, const CauseWording& wording) {
    return TargetText(report.target) + "  " + DeviceResultText(report, wording);
}

// Retries do not include the first attempt, hence the + 1. After the first failure with 2 retries
// this ends in "attempt 1 of 3, trying again".
std::string RetryLine(const DeviceReport& report, int retries, const CauseWording& wording) {
    return DeviceLine(report, wording) + "; attempt " + std::to_string(report.attempts) + " of " +
           std::to_string(retries + 1) + ", trying again";
}

// Counts the attempt about to begin, unlike RetryLine, which names the one that failed: with 2
// retries the first call says "attempt 2 of 3".
std::string SingleRetryLine(const DeviceReport& report, int retries, const CauseWording& wording) {
    return TargetText(report.target) + "  Trying again (attempt " +
           std::to_string(report.attempts + 1) + " of " + std::to_string(retries + 1) +
           ") after: " + DeviceResultText(report, wording);
}

// Goes through the table on the outside and the reports on the inside, so lines follow the order
// of the outcomes and devices keep the order of the reports within a line. Outcomes that no device
// came to give no line.
std::vector<std::string> FailureList(const std::vector<DeviceReport>& reports) {
    std::vector<std::string> lines;
    for (const UpgradeOutcomeDescription& row : UpgradeOutcomeTable()) {
        // Selects by exit status and not by the failure flag, so devices that were not started are
        // listed too.
        if (row.exitStatus == kExitOk) {
            continue;
        }
        std::string line;
        for (const DeviceReport& report : reports) {
            if (report.Outcome() == row.outcome) {
                // The first matching device brings the outcome's text with it, later ones a comma.
                line += (line.empty() ? std::string(row.text) + ": " : ", ") +
                        TargetText(report.target);
            }
        }
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

namespace {

int CountOf(const std::vector<DeviceReport>& reports, UpgradeOutcome outcome) {
    return static_cast<int>(std::count_if(reports.begin(), reports.end(), [&](const auto& report) {
        return report.Outcome() == outcome;
    }));
}

} // namespace

// Counts the outcome, not the table's upgraded flag, which AlreadyUpgraded has as well; those
// devices are counted apart.
int SucceededCount(const std::vector<DeviceReport>& reports) {
    return CountOf(reports, UpgradeOutcome::Succeeded);
}

int AlreadyUpgradedCount(const std::vector<DeviceReport>& reports) {
    return CountOf(reports, UpgradeOutcome::AlreadyUpgraded);
}

// The total is all reports, skipped devices included: with 50 reports, 12 successes and 30
// skipped, a resumed run reads "12 of 50 devices upgraded (30 already upgraded)".
std::string FleetTally(const std::vector<DeviceReport>& reports, bool resuming) {
    std::string tally = std::to_string(SucceededCount(reports)) + " of " +
                        std::to_string(reports.size()) + " devices upgraded";
    if (resuming) {
        tally += " (" + std::to_string(AlreadyUpgradedCount(reports)) + " already upgraded)";
    }
    return tally;
}

std::string FleetOutcomeTally(const std::vector<DeviceReport>& reports) {
    const int notStarted = CountOf(reports, UpgradeOutcome::NotStarted);
    // The flag takes in the interrupted outcomes and DidNotReturn. It is false for NotStarted, so
    // no device is counted in both numbers.
    const auto failed = std::count_if(reports.begin(), reports.end(), [](const auto& report) {
        return DescribeUpgradeOutcome(report.Outcome()).failure;
    });
    std::string tally = FleetTally(reports);
    if (failed > 0) {
        tally += ", " + std::to_string(failed) + " failed";
    }
    if (notStarted > 0) {
        tally += ", " + std::to_string(notStarted) + " not started";
    }
    return tally;
}

std::string FleetEndLine(const std::vector<DeviceReport>& reports, double seconds) {
    return FleetOutcomeTally(reports) + "; " + ElapsedText(seconds) + " elapsed";
}

double JsonSeconds(double seconds) {
    // Keeps milliseconds: 12.34567 becomes 12.346.
    return std::round(seconds * 1000) / 1000;
}

void AddReturnedAfter(const DeviceReport& report, nlohmann::ordered_json& object) {
    // The key is left out unless the device was seen again, so its absence does not say whether a
    // check was made.
    if (report.returned.kind == ReturnCheck::Kind::Returned) {
        object["returned_after"] = JsonSeconds(report.returned.seconds);
    }
}

nlohmann::ordered_json FleetJson(const std::string& run, const FleetImage& image, int parallel,
                                 double seconds, const std::vector<DeviceReport>& reports,
                                 const CauseWording& wording) {
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    for (const DeviceReport& report : reports) {
        const UpgradeOutcomeDescription& outcome = DescribeUpgradeOutcome(report.Outcome());
        nlohmann::ordered_json device = {
            {"address", report.target.address},
            {"port", report.target.port},
            {"outcome", outcome.name},
            {"status_text", outcome.text},
            {"bytes_sent", report.result.bytesSent},
            {"seconds", JsonSeconds(report.seconds)},
            {"attempts", report.attempts},
        };
        // Depends on all eight bytes having come, not on success: a failed device has its status
        // here, and so does a reply with a wrong magic.
        if (report.result.VerdictReceived()) {
            device["status"] = report.result.reply.status;
        }
        AddReturnedAfter(report, device);
        // Success is the one outcome without this key; skipped and dry run devices carry their
        // reason in it.
        if (report.Outcome() != UpgradeOutcome::Succeeded) {
            device["detail"] = DeviceCause(report, wording);
        }
        devices.push_back(std::move(device));
    }
    // An ordered object keeps the keys in the order written here. The value of parallel is the one
    // passed in, not limited to the number of devices as in FleetHeading.
    return {
        {"run", run},
        {"file", image.file},
        {"file_bytes", image.bytes},
        {"sha256", JsonTextOrNull(image.sha256)},
        {"signed_by", JsonTextOrNull(image.signedBy)},
        {"parallel", parallel},
        {"seconds", JsonSeconds(seconds)},
        {"succeeded", SucceededCount(reports)},
        {"already_upgraded", AlreadyUpgradedCount(reports)},
        {"devices", std::move(devices)},
    };
}
