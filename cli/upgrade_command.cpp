// quarix-cli upgrade: the dialog's Upgrade command for scripts and headless use, for one
// device or for many at once.
#include "cli/commands.h"

#include "cli/exit_status.h"
#include "cli/fleet_upgrade.h"
#include "cli/image_trust.h"
#include "cli/interrupts.h"
#include "cli/progress.h"
#include "cli/report_output.h"
#include "cli/run_journal.h"
#include "cli/terminal.h"
#include "cli/upgrade_options.h"
#include "cli/upgrade_request.h"
#include "fleet/firmware_image.h"
#include "fleet/open_connections.h"
#include "fleet/targets.h"
#include "options/command_line.h"
#include "protocol/upgrade_exchange.h"
#include "report/fleet_report.h"
#include "report/json_text.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

namespace {

// The dialog's status texts as lines on stdout (unless JSON is asked for), the progress on
// stderr when it is a terminal, and the connection for the user's interrupt.
class ConsoleSteps : public UpgradeObserver {
public:
    ConsoleSteps(bool json, ProgressDisplay& display, OpenConnections& connections)
        : m_json(json), m_display(display), m_connections(connections) {}

    void Connecting() override { Status(kStatusConnecting); }
    void Connected(Socket s) override {
        m_s = s;
        m_connections.Add(s);
    }
    void Sending() override { Status(kStatusSending); }
    void Sent(uint64_t sent, uint64_t total) override { m_display.Sent(sent, total); }
    void Waiting() override {
        m_display.End();
        Status(kStatusWaiting);
        m_display.BeginWaiting();
    }
    void Finished(const UpgradeResult&) override {
        m_display.End();
        m_cut = m_s != kNoSocket && m_connections.Remove(m_s);
    }

    // Whether the user's interrupt shut the connection down.
    bool Cut() const { return m_cut; }

private:
    void Status(const char* text) const {
        if (!m_json) {
            PrintLine(stdout, text);
        }
    }

    bool m_json;
    ProgressDisplay& m_display;
    OpenConnections& m_connections;
    Socket m_s = kNoSocket;
    bool m_cut = false;
};

// detail: why, for every outcome but success.
void PrintJson(UpgradeOutcome outcome, const UpgradeResult& result, double seconds,
               const std::string& detail, const std::string& sha256, const std::string& signedBy) {
    const UpgradeOutcomeDescription& description = DescribeUpgradeOutcome(outcome);
    nlohmann::ordered_json report = {
        {"outcome", description.name},     {"status_text", description.text},
        {"bytes_sent", result.bytesSent},  {"file_bytes", result.fileBytes},
        {"seconds", JsonSeconds(seconds)},
    };
    if (result.VerdictReceived()) {
        report["status"] = result.reply.status;
    }
    if (outcome != UpgradeOutcome::Succeeded) {
        report["detail"] = detail;
    }
    report["sha256"] = JsonTextOrNull(sha256);
    report["signed_by"] = JsonTextOrNull(signedBy);
    PrintLine(stdout, JsonText(report));
}

// The file could not be sent: nothing was, and no device was contacted. The line is the bare
// text, since no exchange began; JSON keeps what is known of the file.
int RefuseImage(const UpgradeRequest& request, const CheckedImage& image,
                const std::string& error) {
    std::fprintf(stderr, "quarix-cli upgrade: %s\n", error.c_str());
    if (request.json) {
        UpgradeResult nothing;
        nothing.fileBytes = image.file.Size();
        PrintJson(UpgradeOutcome::SendingFailed, nothing, 0, error, image.sha256, {});
    } else {
        PrintLine(stdout, DescribeUpgradeOutcome(UpgradeOutcome::SendingFailed).text);
    }
    return ExitStatusOf(UpgradeOutcome::SendingFailed);
}

// The single upgrade's journal line, on disk once this returns true.
bool KeepSingle(RunJournal& journal, const ResolvedTarget& device, DeviceReport report,
                const std::string& path, const CheckedImage& image, const std::string& digest,
                double seconds) {
    report.seconds = seconds;
    report.attempts = 1;
    return journal.Keep(device.dotted.empty() ? device.target.address : device.dotted,
                        FleetImage{path, image.file.Size(), digest, image.signedBy}, report);
}

int RunSingleUpgrade(const UpgradeRequest& request, const ResolvedTarget& device,
                     const std::string& path, const RequestTrust& trust) {
    const auto start = std::chrono::steady_clock::now();
    // A digest asked for, or a signature, is checked before the device is contacted, in a pass
    // of its own, and the digest again by the exchange before the last piece goes out;
    // otherwise it is taken from the pieces as they are sent, and the upload waits for no pass.
    CheckedImage image;
    std::string error;
    ImageTrust signer;
    if (request.sha256.empty() && trust.error.empty() && !trust.policy.Enforced()) {
        if (!OpenImage(path, &image.file, &error)) {
            return RefuseImage(request, image, error);
        }
    } else if (!CheckImage(path, &image, &error) ||
               !IsExpectedDigest(path, image.sha256, request.sha256, &error)) {
        return RefuseImage(request, image, error);
    } else if (signer = TrustRunImage(request, trust, &image); !signer.Trusted()) {
        return RefuseImage(request, image, signer.error);
    }
    SayWhetherUnchecked(request, trust);
    if (!image.sha256.empty() && !request.json) {
        std::fprintf(stderr, "%s\n", ImageDigestLine(path, image.sha256).c_str());
    }
    if (signer.signer != nullptr && !request.json) {
        std::fprintf(stderr, "%s\n", SignedByLine(signer.signer->path, image.signedBy).c_str());
    }
    RunJournal journal;
    if (!request.journal.empty() &&
        !journal.Open(request.journal, JournalUse::Run, nullptr, &error)) {
        return RefuseImage(request, image, error);
    }

    UpgradeLimits limits;
    limits.replyWaits = request.replyTimeoutSeconds;
    ProgressDisplay display(stderr, IsTerminal(stderr));
    OpenConnections connections;
    ConsoleSteps steps(request.json, display, connections);
    UpgradeResult result;
    bool interrupted = false;
    {
        // Nothing waits to be started: a hang-up lets the device give its verdict.
        InterruptWatch watch([&](int) { connections.CloseAll(); }, InterruptWatch::HangUp::Ignored);
        result = RunUpgrade(device.dotted.c_str(), device.target.port, image.file, steps, limits,
                            image.sha256);
        interrupted = watch.Count() > 0;
    }
    UpgradeOutcome outcome = result.outcome;
    if (steps.Cut() || interrupted) {
        outcome = InterruptedOutcome(outcome, result.WholeImageSent());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::string digest = image.sha256;
    if (digest.empty()) {
        // What the send read, unless it stopped before the end (or never connected): then the
        // file is read through once more, so that the digest is the whole file's.
        std::string cause;
        digest = result.sha256.empty() ? ImageDigest(image.file, &cause) : result.sha256;
        if (digest.empty()) {
            std::fprintf(stderr, "quarix-cli upgrade: no SHA-256 for %s: %s\n", path.c_str(),
                         cause.c_str());
        } else if (!request.json) {
            std::fprintf(stderr, "%s\n", ImageDigestLine(path, digest).c_str());
        }
    }
    if (const char* cause = FailureCause(result.failure)) {
        std::fprintf(stderr, "quarix-cli upgrade: %s: %s\n", path.c_str(), cause);
    } else if (result.failure == UpgradeFailure::FileShort) {
        std::fprintf(stderr, "quarix-cli upgrade: %s: %s\n", path.c_str(),
                     result.readCause.c_str());
    }
    const DeviceReport report{.target = device.target, .outcome = outcome, .result = result};
    const CauseWording wording{.limits = limits};
    const bool kept =
        !journal.IsOpen() || KeepSingle(journal, device, report, path, image, digest, seconds);
    if (!kept) {
        std::fprintf(stderr, "quarix-cli upgrade: %s\n", journal.Error().c_str());
    }
    if (request.json) {
        PrintJson(outcome, result, seconds, DeviceCause(report, wording), digest, image.signedBy);
    } else {
        PrintLine(stdout, DeviceLine(report, wording));
    }
    const int status = ExitStatusOf(outcome);
    return status == kExitOk && !kept ? kExitNotWritten : status;
}

int RunUpgradeRequest(const UpgradeRequest& request, const CLI::App& program) {
    if (request.arguments.empty()) {
        return UsageError(program, "FILE is required");
    }
    const std::string path = request.arguments.back();
    std::vector<Target> targets;
    for (size_t i = 0; i + 1 < request.arguments.size(); ++i) {
        Target target;
        std::string error;
        if (!ParseTarget(request.arguments[i], request.port, &target, &error)) {
            return UsageError(program, "TARGET: " + error);
        }
        targets.push_back(target);
    }
    if (request.targetList.empty() && request.searchAddress.empty() && targets.empty()) {
        return UsageError(program, "a device is needed: TARGET, --targets or --search");
    }
    const RequestTrust trust = ReadRequestTrust(request);
    if (trust.error.empty() && !trust.policy.Enforced() && !request.signature.empty()) {
        return UsageError(program, "--signature: there is no trusted key to check it with in " +
                                       trust.policy.folder);
    }
    if (request.targetList.empty() && request.searchAddress.empty() && targets.size() == 1 &&
        !request.Rollout() && !request.dryRun) {
        std::vector<ResolvedTarget> device;
        if (std::string error; !ResolveTargets(targets, &device, &error)) {
            return UsageError(program, error);
        }
        return RunSingleUpgrade(request, device.front(), path, trust);
    }
    return RunFleetUpgrade(request, targets, path, program, trust);
}

// "[TARGET...] FILE": every positional argument is read into one list, since the parser cannot
// put a list before a required argument; the help says what the list is.
class UpgradeFormatter : public HelpFormatter {
public:
    std::string make_usage(const CLI::App*, std::string name) const override {
        return "Usage: " + name + " [OPTIONS] " + kOperands + "\n";
    }
    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        return positional ? kOperands : HelpFormatter::make_option_name(option, positional);
    }

private:
    static constexpr const char* kOperands = "[TARGET...] FILE";
};

} // namespace

Command AddUpgradeCommand(CLI::App& program) {
    auto request = std::make_shared<UpgradeRequest>();
    CLI::App* subcommand = program.add_subcommand(
        "upgrade", "load FILE into the device at TARGET, or into many devices at once");
    subcommand->formatter(std::make_shared<UpgradeFormatter>());
    AddUpgradeOptions(*subcommand, *request);
    subcommand
        ->add_option("TARGETS", request->arguments,
                     "each TARGET is ADDRESS or ADDRESS:PORT, ADDRESS dotted IPv4 or a host name; "
                     "FILE is the firmware image, sent unchanged")
        ->type_name("");
    subcommand->footer(
        "One TARGET: connects to the device's boot service, sends FILE behind the 8-byte header\n"
        "and waits for the device's verdict; the last line printed is ADDRESS:PORT, the outcome\n"
        "and, unless it succeeded, its cause in brackets.\n"
        "Several TARGETs, --targets or --search: upgrades --parallel devices at a time (fewer\n"
        "where the limit of open files holds fewer sockets), one line per device as it ends,\n"
        "then the devices that did not succeed by outcome; a search's devices go in address\n"
        "order. The first interrupt starts no further device, the second closes the running\n"
        "connections. A hang-up (SIGHUP) is at most the first interrupt: it never cuts a\n"
        "transfer, and a single upgrade goes on to its verdict.\n"
        "A report that stdout cannot take does not stop the run; stderr says so at the end.\n"
        "While the folder of trusted keys holds a key, FILE is sent only with a good signature\n"
        "by one of them, checked before any device is contacted; a folder named by\n"
        "--trusted-keys or $QUARIX_TRUSTED_KEYS must hold one.\n"
        "--journal keeps a JSON line per finished exchange; --resume skips the devices whose\n"
        "latest line says they took this image; --retries tries again those the image did not\n"
        "reach whole (never one that had all of it: its state is unknown).\n"
        "--dry-run makes every check a run makes before its first connection (FILE, digest,\n"
        "signature, journal, targets, search), then lists each device as \"Would be upgraded\"\n"
        "or \"Already upgraded with this image\" and sends nothing.\n\n" +
        ExitStatusFooter(kUpgradeCommand));
    const CLI::App* root = &program;
    return {subcommand, [request, root] { return RunUpgradeRequest(*request, *root); }};
}
