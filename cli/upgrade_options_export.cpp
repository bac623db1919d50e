// Writes the option table of `quarix-cli upgrade` as JSON to the file its one argument names.
// The build puts it into the Ansible collection, whose unit tests check the upgrade module's
// options and their documentation against it.
#include "cli/upgrade_options.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>

namespace {

nlohmann::ordered_json OptionJson(const UpgradeOption& option, const UpgradeRequest& defaults) {
    nlohmann::ordered_json row = {
        {"option", option.name},
        {"value", option.valueName ? nlohmann::ordered_json(option.valueName) : nullptr},
    };
    if (const auto* number = std::get_if<WholeNumberOption>(&option.kind)) {
        row["kind"] = "whole_number";
        row["min"] = number->min;
        row["max"] = number->max;
        row["range"] = RangeText(*number);
    } else if (std::holds_alternative<TextOption>(option.kind)) {
        row["kind"] = "text";
    } else {
        row["kind"] = "flag";
    }
    row["default"] = DefaultText(option, defaults);
    row["help"] = option.help;
    row["needs"] = option.needs ? nlohmann::ordered_json(option.needs) : nullptr;
    return row;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.json\n", argv[0]);
        return 2;
    }
    const UpgradeRequest defaults;
    nlohmann::ordered_json options = nlohmann::ordered_json::array();
    for (const UpgradeOption& option : UpgradeOptions()) {
        options.push_back(OptionJson(option, defaults));
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << nlohmann::ordered_json{{"upgrade_options", options}}.dump(2) << '\n';
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
