/*
 * Registers the search subcommand and runs it. The parser fills a SearchRequest, which the
 * returned Command hands to RunSearch; there a callback numbers each usable reply and prints it or
 * stores it for the JSON array. Skipped replies, a socket that cannot be opened and an empty
 * result are told on stderr, so stdout carries only the report.
 */
#include "cli/commands.h"
#include "rollout/defaults.h"

#include "base/printable_text.h"
#include "cli/exit_status.h"
#include "cli/report_output.h"
#include "cli/search_addresses.h"
#include "options/command_line.h"
#include "options/options.h"
#include "protocol/discovery.h"
#include "report/json_text.h"
#include "rollout/reply_addresses.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct SearchRequest {
    std::string localAddress;
    int quietMs = kDefaultQuietMs;
    bool json = false;
};

int RunSearch(const SearchRequest& request) {
    // Rows are printed as they arrive, like the dialog's list fills; JSON waits for the end.
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    int sequence = 0;
    const int found = CollectDeviceReplies(
        request.localAddress.c_str(), request.quietMs, [&](const DeviceRecord& record) {
            // A reply without a usable address is dropped with its reason on stderr. It returns
            // before the count goes up, so the printed numbers have no gaps.
            if (std::string skipped; !ReplyAddress(record, &skipped)) {
                std::fprintf(stderr, "quarix-cli search: %s\n", skipped.c_str());
                return;
            }
            ++sequence;
            if (request.json) {
                rows.push_back({{"sequence", sequence},
                                {"address", std::string(record.address)},
                                {"port", record.port}});
                return;
            }
            // The heading waits for the first usable reply, so a search that finds nothing leaves
            // stdout empty.
            if (sequence == 1) {
                std::printf("%-8s  %-32s  %s\n", "Sequence", "IP Address", "Port");
            }
            // The address comes out of a device's reply, so it passes through PrintableText before
            // it reaches the terminal; the JSON row takes it as it came.
            std::printf("%-8d  %-32s  %d\n", sequence, PrintableText(record.address).c_str(),
                        record.port);
        });
    if (found < 0) {
        std::fprintf(stderr,
                     "quarix-cli search: cannot open the search socket on %s UDP port %u "
                     "(not an address of this PC, or %s)\n",
                     request.localAddress.c_str(), static_cast<unsigned>(DISCOVERY_REPLY_PORT),
                     kReplyPortTaken);
        return ExitStatusOf(RolloutRefusal::SearchSocket);
    }
    // With --json an array is printed even when no device answered, so a script has something to
    // parse; the note about no answer is for the table only.
    if (request.json) {
        PrintLine(stdout, JsonText(rows));
    } else if (found == 0) {
        std::fprintf(stderr, "quarix-cli search: no device answered through %s\n",
                     request.localAddress.c_str());
    }
    // A search without answers still ran, so it ends with success too.
    return kExitOk;
}

} // namespace

Command AddSearchCommand(CLI::App& program) {
    // Shared, because the parser writes into the request after this function has returned and the
    // command reads it later still; the lambda's copy keeps it alive.
    auto request = std::make_shared<SearchRequest>();
    CLI::App* subcommand =
        program.add_subcommand("search", "find the devices that answer through LOCAL_ADDRESS");
    AddWholeNumber(*subcommand, "--quiet-ms", request->quietMs, 0, kMaxQuietMs, "MS",
                   "stop once no reply came for this many milliseconds, up to " +
                       std::to_string(kMaxQuietMs));
    subcommand->add_flag("--json", request->json,
                         "print one JSON array of {sequence, address, port} at the end");
    subcommand
        ->add_option("LOCAL_ADDRESS", request->localAddress,
                     "this PC's address on the devices' network (see 'interfaces')")
        ->required()
        ->check(LocalAddressText());
    subcommand->footer(ExitStatusFooter(kSearchCommand));
    return {subcommand, [request] { return RunSearch(*request); }};
}
