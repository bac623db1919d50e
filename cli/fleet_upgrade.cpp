#include "cli/fleet_upgrade.h"

#include "base/utf8_path.h"
#include "cli/exit_status.h"
#include "cli/fleet_panel.h"
#include "cli/interrupts.h"
#include "cli/open_files.h"
#include "cli/report_output.h"
#include "cli/run_journal.h"
#include "cli/search_addresses.h"
#include "cli/terminal.h"
#include "fleet/firmware_image.h"
#include "fleet/fleet.h"
#include "net/local_addresses.h"
#include "net/socket_api.h"
#include "options/command_line.h"
#include "protocol/discovery.h"
#include "report/fleet_report.h"
#include "report/journal_line.h"
#include "report/json_text.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

namespace {

using Clock = std::chrono::steady_clock;

void Tell(const std::string& line) {
    std::fprintf(stderr, "quarix-cli upgrade: %s\n", line.c_str());
}

UpgradeLimits Limits(const UpgradeRequest& request) {
    UpgradeLimits limits;
    limits.replyWaits = request.replyTimeoutSeconds;
    return limits;
}

CauseWording Wording(const UpgradeRequest& request) {
    return {.limits = Limits(request), .maxFailuresName = kMaxFailuresOption};
}

// The report of a run that ended before any device was contacted; JSON gets the whole object,
// with every device not started and the reason.
void PrintUnstarted(const UpgradeRequest& request, const FleetImage& image,
                    const std::vector<Target>& targets, const std::string& error) {
    if (!request.json) {
        return;
    }
    std::vector<DeviceReport> reports(targets.size());
    for (size_t i = 0; i < targets.size(); ++i) {
        reports[i].target = targets[i];
        reports[i].problem = error;
    }
    nlohmann::ordered_json report =
        FleetJson(image, request.parallel, 0, reports, Wording(request));
    report["error"] = error;
    PrintLine(stdout, JsonText(report));
}

// FILE or the journal cannot be used: nothing is sent, and no device was contacted.
int RefuseRun(const UpgradeRequest& request, const FleetImage& image,
              const std::vector<Target>& targets, const std::string& error) {
    Tell(error);
    if (!request.json) {
        PrintLine(stdout, DescribeUpgradeOutcome(UpgradeOutcome::SendingFailed).text);
    }
    PrintUnstarted(request, image, targets, error);
    return ExitStatusOf(UpgradeOutcome::SendingFailed);
}

bool ReadListFile(const UpgradeRequest& request, std::vector<Target>* targets, std::string* error) {
    if (request.targetList == "-") {
        return ReadTargetList(std::cin, request.port, targets, error);
    }
    std::ifstream in(PathOfUtf8(request.targetList), std::ios::binary);
    if (!in) {
        *error = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    return ReadTargetList(in, request.port, targets, error);
}

// The devices that answered a search, each on the address and port it reported; those outside
// the network of the local address are named and left out.
int SearchTargets(const UpgradeRequest& request, std::vector<ResolvedTarget>* devices) {
    LocalNetwork network;
    if (!FindLocalNetwork(request.searchAddress.c_str(), &network)) {
        Tell("--search: " + request.searchAddress + " is not an address of this PC's interfaces");
        return kExitNoSearchSocket;
    }
    std::vector<std::pair<uint32_t, Target>> found; // by the address in host order
    const int replies = CollectDeviceReplies(
        request.searchAddress.c_str(), request.quietMs, [&](const DeviceRecord& record) {
            std::string skipped;
            const std::optional<uint32_t> address = ReplyAddress(record, &skipped);
            if (!address) {
                Tell(skipped);
            } else if (!InLocalNetwork(*address, network)) {
                Tell(SkippedReply(record, ", outside the network of " + request.searchAddress));
            } else if (record.port < 0 || record.port > 65535) {
                Tell(SkippedReply(record, ": not a TCP port"));
            } else {
                found.push_back(
                    {ntohl(*address), {record.address, static_cast<uint16_t>(record.port)}});
            }
        });
    if (replies < 0) {
        Tell("--search: cannot open the search socket on " + request.searchAddress + " UDP port " +
             std::to_string(DISCOVERY_REPLY_PORT) +
             " (the port is already in use there, e.g. by another search)");
        return kExitNoSearchSocket;
    }
    // In address order, each device once, so that the first listed is the first upgraded.
    const auto key = [](const auto& device) { return std::pair(device.first, device.second.port); };
    std::sort(found.begin(), found.end(),
              [&](const auto& a, const auto& b) { return key(a) < key(b); });
    found.erase(std::unique(found.begin(), found.end(),
                            [&](const auto& a, const auto& b) { return key(a) == key(b); }),
                found.end());
    std::fprintf(stderr, "Found %zu %s on %s's network:\n", found.size(),
                 found.size() == 1 ? "device" : "devices", request.searchAddress.c_str());
    for (const auto& [address, target] : found) {
        std::fprintf(stderr, "  %s\n", TargetText(target).c_str());
        // Read as dotted, its text is already the address's own.
        devices->push_back({target, target.address});
    }
    return kExitOk;
}

// What else a run may open beside the devices' sockets (a name lookup's files, ...).
constexpr size_t kSpareFiles = 8;

// parallel, or fewer when that many sockets at once would not fit under the limit of open
// files; said on stderr when lowered.
int FittingParallel(int parallel, size_t devices) {
    const std::optional<OpenFiles> files = CountOpenFiles();
    const size_t wanted = std::min(static_cast<size_t>(parallel), devices);
    if (!files || files->open + kSpareFiles + wanted <= files->limit) {
        return parallel;
    }
    const size_t room =
        files->limit > files->open + kSpareFiles ? files->limit - files->open - kSpareFiles : 1;
    Tell("--parallel lowered from " + std::to_string(parallel) + " to " + std::to_string(room) +
         ": at most " + std::to_string(files->limit) + " files may be open");
    return static_cast<int>(room);
}

// The address a device's journal lines name: the dotted one it was reached on.
const std::string& JournalAddress(const ResolvedTarget& target) {
    return target.dotted.empty() ? target.target.address : target.dotted;
}

// By device: whether the latest line of the journal says it took this image already.
std::vector<bool> AlreadyUpgraded(const std::string& journalPath, const JournalHistory& journal,
                                  const std::vector<ResolvedTarget>& devices,
                                  const std::string& sha256) {
    for (const int line : journal.Torn()) {
        Tell(journalPath + ": line " + std::to_string(line) +
             " is not a whole journal line (torn by a crash?); skipped");
    }
    std::vector<bool> upgraded;
    for (const ResolvedTarget& device : devices) {
        upgraded.push_back(!device.dotted.empty() &&
                           journal.Upgraded(device.dotted, device.target.port, sha256));
    }
    return upgraded;
}

// Whether a device failed of itself, not only unstarted because the journal failed.
bool AnyFailed(const std::vector<DeviceReport>& reports) {
    return std::any_of(reports.begin(), reports.end(), [](const DeviceReport& report) {
        return report.outcome != UpgradeOutcome::Succeeded &&
               report.outcome != UpgradeOutcome::AlreadyUpgraded &&
               (report.outcome != UpgradeOutcome::NotStarted ||
                report.notStarted.kind != NotStartedReason::Kind::NotKept);
    });
}

bool Confirmed(size_t devices) {
    std::fprintf(stderr, "Upgrade these %zu devices? [y/N] ", devices);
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
int ReportDryRun(const UpgradeRequest& request, const FleetImage& image,
                 const std::vector<ResolvedTarget>& devices,
                 const std::vector<bool>& alreadyUpgraded, const CauseWording& wording,
                 Clock::duration took) {
    std::vector<DeviceReport> reports(devices.size());
    size_t wouldBeUpgraded = 0;
    for (size_t i = 0; i < devices.size(); ++i) {
        reports[i].target = devices[i].target;
        reports[i].result.fileBytes = image.bytes;
        const bool upgraded = i < alreadyUpgraded.size() && alreadyUpgraded[i];
        reports[i].outcome =
            upgraded ? UpgradeOutcome::AlreadyUpgraded : UpgradeOutcome::WouldBeUpgraded;
        wouldBeUpgraded += upgraded ? 0 : 1;
    }
    if (request.json) {
        nlohmann::ordered_json report =
            FleetJson(image, FittingParallel(request.parallel, devices.size()),
                      std::chrono::duration<double>(took).count(), reports, wording);
        report["dry_run"] = true;
        PrintLine(stdout, JsonText(report));
    } else {
        PrintLine(stdout, DryRunHeading(wouldBeUpgraded, image));
        for (const DeviceReport& report : reports) {
            PrintLine(stdout, DeviceLine(report, wording));
        }
    }
    return kExitOk;
}

} // namespace

int RunFleetUpgrade(const UpgradeRequest& request, const std::vector<Target>& named,
                    const std::string& path, const CLI::App& program, const RequestTrust& trust) {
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
    std::vector<Target> targets = named;
    std::string error;
    if (!request.targetList.empty() && !ReadListFile(request, &targets, &error)) {
        return UsageError(program, "--targets: " + request.targetList + ": " + error);
    }
    std::vector<ResolvedTarget> resolved;
    if (!ResolveTargets(targets, &resolved, &error)) {
        return UsageError(program, error);
    }

    const auto start = Clock::now();
    // Opened once for the whole run: every device is sent what was read through this handle.
    CheckedImage checked;
    ImageTrust signer;
    const bool sendable = CheckImage(path, &checked, &error) &&
                          IsExpectedDigest(path, checked.sha256, request.sha256, &error) &&
                          (signer = TrustRunImage(request, trust, &checked), signer.Trusted());
    if (!sendable) {
        // What is known of the file is kept: its size once opened, its digest once read.
        return RefuseRun(request, FleetImage{path, checked.file.Size(), checked.sha256, {}},
                         targets, signer.Trusted() ? error : signer.error);
    }
    const FleetImage image{path, checked.file.Size(), checked.sha256, checked.signedBy};
    SayWhetherUnchecked(request, trust);
    if (!request.json) {
        std::fprintf(stderr, "%s\n", ImageDigestLine(path, image.sha256).c_str());
        if (signer.signer != nullptr) {
            std::fprintf(stderr, "%s\n", SignedByLine(signer.signer->path, image.signedBy).c_str());
        }
    }
    RunJournal journal;
    JournalHistory history;
    if (!request.journal.empty() &&
        !journal.Open(request.journal, request.dryRun ? JournalUse::DryRun : JournalUse::Run,
                      request.resume ? &history : nullptr, &error)) {
        return RefuseRun(request, image, targets, error);
    }

    if (!request.searchAddress.empty()) {
        if (const int status = SearchTargets(request, &resolved); status != kExitOk) {
            PrintUnstarted(request, image, {}, "the search socket could not be opened");
            return status;
        }
    }
    std::vector<Target> repeats;
    std::vector<ResolvedTarget> devices = WithoutRepeats(std::move(resolved), &repeats);
    for (const Target& repeat : repeats) {
        Tell(TargetText(repeat) + " is named more than once; it is upgraded once");
    }
    std::vector<Target> unique;
    for (const ResolvedTarget& device : devices) {
        unique.push_back(device.target);
    }
    if (devices.empty()) {
        Tell("no device to upgrade");
        PrintUnstarted(request, image, {}, "no device to upgrade");
        return kExitNoTarget;
    }
    if (confirming && !Confirmed(devices.size())) {
        Tell("nothing upgraded");
        PrintUnstarted(request, image, unique, "not confirmed");
        return kExitNoTarget;
    }

    const int parallel = FittingParallel(request.parallel, devices.size());
    const CauseWording wording = Wording(request);
    FleetSettings settings;
    std::optional<int> alreadyUpgraded;
    if (request.resume) {
        settings.alreadyUpgraded = AlreadyUpgraded(request.journal, history, devices, image.sha256);
        alreadyUpgraded = static_cast<int>(
            std::count(settings.alreadyUpgraded.begin(), settings.alreadyUpgraded.end(), true));
    }
    if (request.dryRun) {
        return ReportDryRun(request, image, devices, settings.alreadyUpgraded, wording,
                            Clock::now() - start);
    }
    if (!request.json) {
        PrintLine(stdout, FleetHeading(devices.size(), image, parallel, alreadyUpgraded));
        // They ended before the run began.
        for (size_t i = 0; i < settings.alreadyUpgraded.size(); ++i) {
            if (settings.alreadyUpgraded[i]) {
                DeviceReport report;
                report.target = devices[i].target;
                report.outcome = UpgradeOutcome::AlreadyUpgraded;
                PrintLine(stdout, DeviceLine(report, wording));
            }
        }
    }
    settings.image = &checked;
    settings.parallel = parallel;
    settings.maxFailures = request.maxFailures;
    settings.canary = request.canary;
    settings.limits = Limits(request);
    settings.retries = request.retries;
    settings.retryDelay = std::chrono::seconds(request.retryDelaySeconds);
    std::vector<std::string> journalAddresses;
    for (const ResolvedTarget& device : devices) {
        journalAddresses.push_back(JournalAddress(device));
    }
    if (journal.IsOpen()) {
        settings.keep = [&](size_t index, const DeviceReport& report) {
            return journal.Keep(journalAddresses[index], image, report);
        };
    }
    Fleet fleet(std::move(devices), settings);
    bool interrupted = false;
    std::vector<DeviceReport> reports;
    {
        FleetPanel panel(stderr, IsTerminal(stderr), fleet);
        InterruptWatch watch(
            [&](int count) {
                fleet.Interrupt(count);
                if (count == 1) {
                    panel.Stopping();
                }
            },
            InterruptWatch::HangUp::FirstInterrupt);
        const auto retrying = [&](const DeviceReport& report) {
            panel.Print(stderr,
                        "quarix-cli upgrade: " + RetryLine(report, request.retries, wording));
        };
        reports = fleet.Run(
            [&](const DeviceReport& report) {
                if (!report.problem.empty()) {
                    panel.Print(stderr, "quarix-cli upgrade: " + report.problem);
                }
                if (!request.json) {
                    panel.Print(stdout, DeviceLine(report, wording));
                }
            },
            retrying);
        interrupted = watch.Count() > 0;
    }
    const std::string unkept = journal.Error();
    if (!unkept.empty()) {
        Tell(unkept + "; no further device was started");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (request.json) {
        nlohmann::ordered_json report = FleetJson(image, parallel, seconds, reports, wording);
        if (!unkept.empty()) {
            report["error"] = unkept;
        }
        PrintLine(stdout, JsonText(report));
    } else {
        for (const DeviceReport& report : reports) {
            if (report.outcome == UpgradeOutcome::NotStarted) {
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
    if (AnyFailed(reports)) {
        return kExitNotAllUpgraded;
    }
    return unkept.empty() ? kExitOk : kExitNotWritten;
}
