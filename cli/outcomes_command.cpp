// quarix-cli outcomes: what each outcome of an upgrade means, as the program decides it.
#include "cli/commands.h"

#include "cli/exit_status.h"
#include "cli/report_output.h"
#include "options/command_line.h"
#include "report/json_text.h"
#include "report/outcome_table.h"

#include <memory>
#include <string>

Command AddOutcomesCommand(CLI::App& program) {
    // The flag outlives this function because the returned lambda shares it: CLI11 holds a
    // reference to it and sets it only when the command line is parsed.
    auto json = std::make_shared<bool>(false);
    CLI::App* subcommand = program.add_subcommand(
        "outcomes", "list each outcome of an upgrade: its JSON name, exit status, whether the "
                    "device counts as upgraded, may be tried again, counts as a failure");
    subcommand->add_flag("--json", *json,
                         "print one JSON array of {name, text, upgraded, retryable, failure, "
                         "exit_status} instead, in the same order");
    // The status in the text is built from kExitNotAllUpgraded, so the help follows the constant
    // when it changes.
    subcommand->footer(
        "upgraded: the device holds the image (succeeded, already_upgraded). retryable:\n"
        "--retries sends the image again. failure: counts toward --max-failures and fails a\n"
        "--canary. exit_status: that of a single upgrade ending so; a run of several devices\n"
        "exits " +
        std::to_string(kExitNotAllUpgraded) +
        " when any ended in an outcome whose status is not 0.\n\n" +
        ExitStatusFooter(kOutcomesCommand));
    // The pointer is captured, not the flag's value, which is still false at this point; it is
    // read when the command runs, after parsing.
    return {subcommand, [json] {
                if (*json) {
                    PrintLine(stdout, JsonText(OutcomeTableJson()));
                } else {
                    for (const std::string& line : OutcomeTableLines()) {
                        PrintLine(stdout, line);
                    }
                }
                // Both forms end with success, whatever statuses the table itself lists.
                return kExitOk;
            }};
}
