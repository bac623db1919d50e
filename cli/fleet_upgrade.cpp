#include "cli/fleet_upgrade.h"

#include "cli/exit_status.h"
#include "cli/fleet_panel.h"
#include "cli/interrupts.h"
#include "cli/report_output.h"
#include "cli/terminal.h"
#include "cli/upgrade_notes.h"
#include "options/command_line.h"
#include "report/fleet_report.h"
#include "report/json_text.h"
#include "rollout/rollout.h"

#include <cctype>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

namespace {

// The report of a run that ended before any device was contacted; JSON gets the whole object,
// with every device not started and the reason.
void PrintUnstarted(const UpgradeRequest& request, const RolloutStop& stop,
                    const CauseWording& wording) {
    if (!request.json) {
        return;
    }
    std::vector<DeviceReport> reports(stop.devices.size());
    for (size_t i = 0; i < stop.devices.size(); ++i) {
        reports[i].target = stop.devices[i];
        reports[i].problem = stop.message;
    }
    nlohmann::ordered_json report =
        FleetJson(stop.run, stop.image, request.parallel, 0, reports, wording);
    report["error"] = stop.message;
    PrintLine(stdout, JsonText(report));
}

// A check before the first connection failed: nothing is sent, and no device was contacted.
int Refuse(const UpgradeRequest& request, const RolloutStop& stop, const CLI::App& program,
           const CauseWording& wording) {
    if (stop.refusal == RolloutRefusal::BadRequest) {
        return UsageError(program, stop.message);
    }
    Tell(stop.message);
    if (!request.json && request.dryRun) {
        // Nothing would have been sent either way: the report says what stopped the run.
        PrintLine(stdout, DryRunRefusalLine(stop.message));
    } else if (!request.json && (stop.refusal == RolloutRefusal::Image ||
                                 stop.refusal == RolloutRefusal::Untrusted ||
                                 stop.refusal == RolloutRefusal::Journal)) {
        PrintLine(stdout, DescribeUpgradeOutcome(UpgradeOutcome::SendingFailed).text);
    }
    PrintUnstarted(request, stop, wording);
    return ExitStatusOf(stop.refusal);
}

bool Confirmed(size_t devices) {
    if (devices == 1) {
        std::fputs("Upgrade this device? [y/N] ", stderr);
    } else {
        std::fprintf(stderr, "Upgrade these %zu devices? [y/N] ", devices);
    }
    std::fflush(stderr);
    std::string answer;
    std::getline(std::cin, answer);
    if (std::cin.eof()) {
        // Ctrl-D ends the answer without a newline; what follows starts a line of its own.
        std::fputc('\n', stderr);
    }
    for (char& c : answer) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return answer == "y" || answer == "yes";
}

// What a dry run found, in target order: each device would be upgraded, or its journal line
// says it holds the image already. Nothing was sent.
int ReportDryRun(const UpgradeRequest& request, const Rollout& rollout) {
    const std::vector<DeviceReport> reports = rollout.DryRun();
    if (request.json) {
        nlohmann::ordered_json report =
            FleetJson(rollout.RunId(), rollout.Image(), rollout.Parallel(), rollout.Seconds(),
                      reports, rollout.Wording());
        report["dry_run"] = true;
        PrintLine(stdout, JsonText(report));
        return kExitOk;
    }
    size_t wouldBeUpgraded = 0;
    for (const DeviceReport& report : reports) {
        wouldBeUpgraded += report.Outcome() == UpgradeOutcome::WouldBeUpgraded ? 1 : 0;
    }
    PrintLine(stdout, DryRunHeading(wouldBeUpgraded, rollout.Image()));
    for (const DeviceReport& report : reports) {
        PrintLine(stdout, DeviceLine(report, rollout.Wording()));
    }
    return kExitOk;
}

} // namespace

int RunFleetUpgrade(const UpgradeRequest& request, const RolloutRequest& asked,
                    const CLI::App& program) {
    // A dry run is refused where the run would be, but sends nothing, so it does not ask.
    const bool unconfirmed = !request.searchAddress.empty() && !request.yes;
    if (unconfirmed && !IsTerminal(stdin)) {
        return UsageError(program, "--search: the devices found are confirmed at a terminal, "
                                   "and standard input is none; add --yes to upgrade them all");
    }
    if (unconfirmed && request.targetList == "-") {
        return UsageError(program, "--search: the devices found are confirmed on standard "
                                   "input, which --targets - reads; add --yes");
    }
    const bool confirming = unconfirmed && !request.dryRun;
    RolloutStop stop;
    const std::unique_ptr<Rollout> rollout =
        Rollout::Prepare(asked, ConsoleNotes(request.json), &stop);
    const CauseWording wording = WordingOf(asked);
    if (!rollout) {
        return Refuse(request, stop, program, wording);
    }
    if (confirming && !Confirmed(rollout->Devices().size())) {
        Tell("nothing upgraded");
        PrintUnstarted(request, rollout->Unstarted(RolloutRefusal::NotConfirmed, "not confirmed"),
                       wording);
        return ExitStatusOf(RolloutRefusal::NotConfirmed);
    }
    if (request.dryRun) {
        return ReportDryRun(request, *rollout);
    }
    if (!request.json) {
        PrintLine(stdout, FleetHeading(rollout->Devices().size(), rollout->Image(),
                                       rollout->Parallel(), rollout->AlreadyUpgraded()));
        // The devices the journal says hold the image ended before the run began.
        for (const DeviceReport& report : rollout->DryRun()) {
            if (report.Outcome() == UpgradeOutcome::AlreadyUpgraded) {
                PrintLine(stdout, DeviceLine(report, wording));
            }
        }
    }
    bool interrupted = false;
    bool drawn = false;
    double seconds = 0; // of the run, from its first device on
    std::vector<DeviceReport> reports;
    {
        FleetPanel panel(stderr, IsTerminal(stderr), [&] { return rollout->Snapshot(); });
        InterruptWatch watch(
            [&](int count) {
                rollout->Interrupt(count);
                if (count == 1) {
                    panel.Stopping();
                }
            },
            InterruptWatch::HangUp::FirstInterrupt);
        const auto retrying = [&](const DeviceReport& report) {
            panel.Print(stderr,
                        "quarix-cli upgrade: " + RetryLine(report, request.retries, wording));
        };
        const auto ended = [&](const DeviceReport& report) {
            if (!report.problem.empty()) {
                panel.Print(stderr, "quarix-cli upgrade: " + report.problem);
            }
            if (!request.json) {
                panel.Print(stdout, DeviceLine(report, wording));
            }
        };
        reports = rollout->Run(ended, retrying);
        seconds = rollout->Snapshot().seconds;
        interrupted = watch.Count() > 0;
        drawn = panel.Drawn();
    }
    if (drawn) {
        // The panel is gone: the terminal keeps how the run ended, whatever stdout goes to.
        PrintLine(stderr, FleetEndLine(reports, seconds));
    }
    const std::string unwritten = rollout->JournalError();
    if (!unwritten.empty()) {
        Tell(unwritten + "; no further device was started");
    }
    if (request.json) {
        nlohmann::ordered_json report =
            FleetJson(rollout->RunId(), rollout->Image(), rollout->Parallel(), rollout->Seconds(),
                      reports, wording);
        if (!unwritten.empty()) {
            report["error"] = unwritten;
        }
        PrintLine(stdout, JsonText(report));
    } else {
        for (const DeviceReport& report : reports) {
            if (report.Outcome() == UpgradeOutcome::NotStarted) {
                PrintLine(stdout, DeviceLine(report, wording));
            }
        }
        for (const std::string& line : FailureList(reports)) {
            PrintLine(stdout, line);
        }
        PrintLine(stdout, FleetTally(reports, request.resume));
    }
    if (interrupted) {
        return kExitInterrupted;
    }
    if (AnyDeviceFailed(reports)) {
        return kExitNotAllUpgraded;
    }
    return unwritten.empty() ? kExitOk : kExitNotWritten;
}
