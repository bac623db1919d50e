#include "cli/single_upgrade.h"

#include "cli/exit_status.h"
#include "cli/interrupts.h"
#include "cli/progress.h"
#include "cli/report_output.h"
#include "cli/terminal.h"
#include "cli/upgrade_notes.h"
#include "options/command_line.h"
#include "protocol/upgrade_exchange.h"
#include "report/fleet_report.h"
#include "report/json_text.h"
#include "rollout/rollout.h"

#include <cstdio>
#include <memory>
#include <string>

namespace {

// The dialog's status texts as lines on stdout (unless JSON is asked for), and the progress on
// stderr when it is a terminal.
class ConsoleSteps : public UpgradeObserver {
public:
    ConsoleSteps(bool json, int waitReturnSeconds, ProgressDisplay& display)
        : m_json(json), m_waitReturnSeconds(waitReturnSeconds), m_display(display) {}

    void Connecting() override { Status(kStatusConnecting); }
    void Sending() override { Status(kStatusSending); }
    void Sent(uint64_t sent, uint64_t total) override { m_display.Sent(sent, total); }
    void Waiting() override {
        m_display.End();
        Status(kStatusWaiting);
        m_display.BeginWaiting();
    }
    void Finished(const UpgradeResult& result) override {
        m_display.End();
        if (m_waitReturnSeconds > 0 && result.outcome == UpgradeOutcome::Succeeded) {
            Status("Waiting up to " + std::to_string(m_waitReturnSeconds) +
                   " s for the device to answer again...");
        }
    }

private:
    void Status(const std::string& text) const {
        if (!m_json) {
            PrintLine(stdout, text);
        }
    }

    bool m_json;
    int m_waitReturnSeconds;
    ProgressDisplay& m_display;
};

// The device as one object; detail: why, for every outcome but success.
void PrintJson(const std::string& run, const DeviceReport& report, double seconds,
               const std::string& detail, const FleetImage& image) {
    const UpgradeOutcomeDescription& description = DescribeUpgradeOutcome(report.Outcome());
    const UpgradeResult& result = report.result;
    nlohmann::ordered_json json = {
        {"run", run},
        {"outcome", description.name},
        {"status_text", description.text},
        {"bytes_sent", result.bytesSent},
        {"file_bytes", result.fileBytes},
        {"seconds", JsonSeconds(seconds)},
        {"attempts", report.attempts},
    };
    if (result.VerdictReceived()) {
        json["status"] = result.reply.status;
    }
    AddReturnedAfter(report, json);
    if (report.Outcome() != UpgradeOutcome::Succeeded) {
        json["detail"] = detail;
    }
    json["sha256"] = JsonTextOrNull(image.sha256);
    json["signed_by"] = JsonTextOrNull(image.signedBy);
    PrintLine(stdout, JsonText(json));
}

// Nothing was sent, and no device was contacted. The line is the bare text of the outcome the
// dialog shows for a file it cannot send, since no exchange began; JSON keeps what is known of
// the file.
int Refuse(const UpgradeRequest& request, const RolloutStop& stop, const CLI::App& program) {
    if (stop.refusal == RolloutRefusal::BadRequest) {
        return UsageError(program, stop.message);
    }
    Tell(stop.message);
    DeviceReport nothing;
    nothing.result.outcome = UpgradeOutcome::SendingFailed;
    nothing.result.fileBytes = stop.image.bytes;
    if (request.json) {
        PrintJson(stop.run, nothing, 0, stop.message, {.sha256 = stop.image.sha256});
    } else {
        PrintLine(stdout, DescribeUpgradeOutcome(UpgradeOutcome::SendingFailed).text);
    }
    return ExitStatusOf(stop.refusal);
}

} // namespace

int RunSingleUpgrade(const UpgradeRequest& request, const RolloutRequest& asked,
                     const CLI::App& program) {
    RolloutStop stop;
    const std::unique_ptr<Rollout> rollout =
        Rollout::Prepare(asked, ConsoleNotes(request.json), &stop);
    if (!rollout) {
        return Refuse(request, stop, program);
    }
    ProgressDisplay display(stderr, IsTerminal(stderr));
    ConsoleSteps steps(request.json, asked.waitReturnSeconds, display);
    const CauseWording& wording = rollout->Wording();
    // Among the status texts; beside the JSON object, on stderr.
    const auto retrying = [&](const DeviceReport& report) {
        const std::string line = SingleRetryLine(report, request.retries, wording);
        request.json ? Tell(line) : PrintLine(stdout, line);
    };
    DeviceReport report;
    bool interrupted = false;
    {
        // One device: any interrupt cuts its exchange; a hang-up lets the device give its
        // verdict. Once it took the image and restarts, the first only says that the wait
        // goes on, and the second ends it.
        InterruptWatch watch(
            [&](int count) {
                const bool restarting = rollout->Snapshot().restarting > 0;
                if (restarting && count == 1) {
                    Tell("the device took the image; still waiting for it to answer again "
                         "(interrupt again to stop waiting)");
                }
                rollout->Interrupt(restarting ? count : 2);
            },
            InterruptWatch::HangUp::Ignored);
        report = rollout->Run({}, retrying, &steps).front();
        interrupted = watch.Count() > 0;
    }
    if (!report.problem.empty()) {
        Tell(report.problem);
    }
    const std::string unwritten = rollout->JournalError();
    if (!unwritten.empty()) {
        Tell(unwritten);
    }
    if (request.json) {
        PrintJson(rollout->RunId(), report, rollout->Seconds(), DeviceCause(report, wording),
                  rollout->Image());
    } else {
        PrintLine(stdout, DeviceLine(report, wording));
    }
    int status = DescribeUpgradeOutcome(report.Outcome()).exitStatus;
    if (interrupted && ((status != kExitOk && !report.result.VerdictReceived()) ||
                        report.returned.kind == ReturnCheck::Kind::NotWaited)) {
        // A retry the interrupt cancelled ends with its last attempt's outcome; a device whose
        // return was not waited for is not known to be upgraded.
        status = kExitInterrupted;
    }
    return status == kExitOk && !unwritten.empty() ? kExitNotWritten : status;
}
