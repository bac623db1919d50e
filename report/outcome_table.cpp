/*
 * Renders UpgradeOutcomeTable in two forms, JSON objects and padded text columns, both in the
 * table's own order.
 */
#include "report/outcome_table.h"

#include "protocol/upgrade_outcome.h"

#include <cstdio>

nlohmann::ordered_json OutcomeTableJson() {
    // Made an array explicitly, so that even an empty table would give [] and not null.
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    for (const UpgradeOutcomeDescription& row : UpgradeOutcomeTable()) {
        rows.push_back({
            {"name", row.name},
            {"text", row.text},
            {"upgraded", row.upgraded},
            {"retryable", row.retryable},
            {"failure", row.failure},
            {"exit_status", row.exitStatus},
        });
    }
    return rows;
}

std::vector<std::string> OutcomeTableLines() {
    const auto line = [](const char* name, const char* exit, const char* upgraded,
                         const char* retryable, const char* failure, const char* text) {
        char formatted[256];
        // The widths are minimums: a longer name pushes the rest of its row to the right. snprintf
        // cuts a line at 255 characters.
        std::snprintf(formatted, sizeof formatted, "%-18s %-4s %-8s %-9s %-7s %s", name, exit,
                      upgraded, retryable, failure, text);
        return std::string(formatted);
    };
    const auto yes = [](bool value) { return value ? "yes" : "no"; };
    std::vector<std::string> lines{
        line("OUTCOME", "EXIT", "UPGRADED", "RETRYABLE", "FAILURE", "TEXT")};
    for (const UpgradeOutcomeDescription& row : UpgradeOutcomeTable()) {
        // The to_string temporary lives until this whole statement ends, so its c_str stays valid
        // while line formats it.
        lines.push_back(line(row.name, std::to_string(row.exitStatus).c_str(), yes(row.upgraded),
                             yes(row.retryable), yes(row.failure), row.text));
    }
    return lines;
}
