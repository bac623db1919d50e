/*
 * Registers the interfaces command and prints what the address lookup yields, either as one
 * address per line or as a JSON array. The flag set in parsing picks the form when the returned
 * lambda runs.
 */
#include "cli/commands.h"

#include "cli/exit_status.h"
#include "cli/report_output.h"
#include "net/local_addresses.h"
#include "options/command_line.h"
#include "report/json_text.h"

#include <cstdio>
#include <memory>

namespace {

// What the table does not tell is null rather than a made-up value.
nlohmann::ordered_json TextOrNull(const std::string& text) {
    // A default-constructed JSON value is null.
    return text.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(text);
}

int RunInterfaces(bool json) {
    if (!json) {
        for (const std::string& address : LocalInterfaceAddresses()) {
            PrintLine(stdout, address);
        }
        return kExitOk;
    }
    // Made an array explicitly, so that with no interfaces the output is [] and not null.
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const LocalInterface& local : LocalInterfaces()) {
        rows.push_back({{"address", local.address},
                        {"netmask", TextOrNull(local.netmask)},
                        {"name", TextOrNull(local.name)}});
    }
    PrintLine(stdout, JsonText(rows));
    return kExitOk;
}

} // namespace

Command AddInterfacesCommand(CLI::App& program) {
    // Parsing writes the flag after this function has returned; the lambda's shared copy keeps it
    // alive.
    auto json = std::make_shared<bool>(false);
    CLI::App* subcommand =
        program.add_subcommand("interfaces", "list this PC's local IPv4 interface addresses");
    subcommand->add_flag("--json", *json,
                         "print one JSON array of {address, netmask, name} instead, in the same "
                         "order");
    subcommand->footer(ExitStatusFooter(kInterfacesCommand));
    return {subcommand, [json] { return RunInterfaces(*json); }};
}
