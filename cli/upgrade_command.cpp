// quarix-cli upgrade: the dialog's Upgrade command for scripts and headless use, for one
// device or for many at once.
#include "cli/commands.h"

#include "base/utf8_path.h"
#include "cli/exit_status.h"
#include "cli/fleet_upgrade.h"
#include "cli/search_addresses.h"
#include "cli/single_upgrade.h"
#include "cli/upgrade_options.h"
#include "cli/upgrade_request.h"
#include "fleet/key_folder.h"
#include "fleet/targets.h"
#include "options/command_line.h"
#include "options/options.h"
#include "rollout/defaults.h"
#include "rollout/image_trust.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

namespace {

// Reads the devices of --targets into targets, from standard input when the name is "-". On
// failure *error holds the cause alone, since the caller puts the option and the list's name in
// front of it.
bool ReadListFile(const UpgradeRequest& request, std::vector<Target>* targets, std::string* error) {
    if (request.targetList == "-") {
        return ReadTargetList(std::cin, request.port, targets, error);
    }
    // Binary, so that the file's line ends reach ReadTargetList as they are on every platform.
    std::ifstream in(PathOfUtf8(request.targetList), std::ios::binary);
    if (!in) {
        *error = std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    return ReadTargetList(in, request.port, targets, error);
}

// Turns the parsed command line into a rollout and picks who runs it. The checks come first, and
// each mistake returns through UsageError before either upgrade function is called. Devices from a
// search are not gathered here: the address only counts as a source, and goes on with the request.
int RunUpgradeRequest(const UpgradeRequest& request, const CLI::App& program) {
    if (request.arguments.empty()) {
        return UsageError(program, "FILE is required");
    }
    std::vector<Target> targets;
    // The last argument is FILE, so the loop stops one short of it: "A B image.bin" gives the
    // targets A and B, and "image.bin" alone gives none.
    for (size_t i = 0; i + 1 < request.arguments.size(); ++i) {
        Target target;
        std::string error;
        if (!ParseTarget(request.arguments[i], request.port, &target, &error)) {
            return UsageError(program, "TARGET: " + error);
        }
        targets.push_back(target);
    }
    // Asked before the list is read, so it tests whether a source of devices was named, not
    // whether that source holds any.
    if (request.targetList.empty() && request.searchAddress.empty() && targets.empty()) {
        return UsageError(program, "a device is needed: TARGET, --targets or --search");
    }
    if (std::string error;
        !request.targetList.empty() && !ReadListFile(request, &targets, &error)) {
        return UsageError(program, "--targets: " + request.targetList + ": " + error);
    }
    // The devices are moved into rollout here; targets must not be read after this line.
    const RolloutRequest rollout = RolloutRequestOf(request, std::move(targets));
    // A dry run says what it found as a list, also of one device.
    if (request.OneDevice() && !request.dryRun) {
        return RunSingleUpgrade(request, rollout, program);
    }
    return RunFleetUpgrade(request, rollout, program);
}

// "[TARGET...] FILE": every positional argument is read into one list, since the parser cannot
// put a list before a required argument; the help says what the list is.
class UpgradeFormatter : public HelpFormatter {
public:
    // Builds the line from name alone: "upgrade" gives "Usage: upgrade [OPTIONS] [TARGET...]
    // FILE". The parser's own idea of the positional arguments does not show.
    std::string make_usage(const CLI::App*, std::string name) const override {
        return "Usage: " + name + " [OPTIONS] " + kOperands + "\n";
    }
    // Gives any positional the same text, which is right only while the command has a single one;
    // a second would be listed under the same name. Options keep the usual form.
    std::string make_option_name(const CLI::Option* option, bool positional) const override {
        return positional ? kOperands : HelpFormatter::make_option_name(option, positional);
    }

private:
    // Used by both the usage line and the list of arguments, so that the two agree.
    static constexpr const char* kOperands = "[TARGET...] FILE";
};

} // namespace

// Adds the subcommand and returns it with the action that runs it. The options write into request
// during parsing, after this function has returned, so it is shared and the action's copy keeps it
// alive until the run.
Command AddUpgradeCommand(CLI::App& program) {
    auto request = std::make_shared<UpgradeRequest>();
    CLI::App* subcommand = program.add_subcommand(
        "upgrade", "load FILE into the device at TARGET, or into many devices at once");
    // Set on this subcommand alone; the other commands' help keeps its own form.
    subcommand->formatter(std::make_shared<UpgradeFormatter>());
    AddUpgradeOptions(*subcommand, *request);
    // One option takes the TARGETs and FILE together. It is not marked as required, so
    // RunUpgradeRequest has to check for an empty list itself. The empty type name keeps a type
    // label out of the help.
    subcommand
        ->add_option("TARGETS", request->arguments,
                     "each TARGET is ADDRESS or ADDRESS:PORT, ADDRESS dotted IPv4 or a host name; "
                     "FILE is the firmware image, sent unchanged")
        ->type_name("");
    // The line breaks are part of the text, so a changed sentence needs its lines filled again by
    // hand. Users read here what interrupts, --resume, --retries and --dry-run do, so a change to
    // one of them belongs here as well.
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
        "--journal keeps a JSON line as each exchange starts and one as it ends; --resume skips\n"
        "the devices whose latest line says they took this image and contacts every other one\n"
        "again, also those in flight when an earlier run ended; --retries tries again those\n"
        "the image did not reach whole (never one that had all of it: its state is unknown).\n"
        "--dry-run makes every check a run makes before its first connection (FILE, digest,\n"
        "signature, journal, targets, search), then lists each device as \"Would be upgraded\"\n"
        "(with --resume, why, by its latest journal line) or \"Already upgraded with this\n"
        "image\" and sends nothing; a failed check ends it \"Would not upgrade: CAUSE\".\n\n" +
        ExitStatusFooter(kUpgradeCommand));
    // Usage errors are reported against the whole program, not the subcommand. Only a pointer is
    // captured, so program must outlive the returned Command.
    const CLI::App* root = &program;
    return {subcommand, [request, root] { return RunUpgradeRequest(*request, *root); }};
}
