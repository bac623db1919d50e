// The options of `quarix-cli upgrade`, declared once: each row names the option, its value,
// its range, what it does and the field of UpgradeRequest it fills. The command line, its help
// (and so the manual page) and the description the Ansible collection is checked against are
// all made from these rows; a default is the field's own in UpgradeRequest.
#pragma once

#include "cli/upgrade_request.h"

#include <CLI/CLI.hpp>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// What an option's value must be, beyond its kind.
enum class TextCheck {
    NotEmpty,
    Sha256,       // 64 hexadecimal digits
    LocalAddress, // a dotted IPv4 address, as a search takes it
};

struct WholeNumberOption {
    long long min;
    long long max;
};
struct TextOption {
    TextCheck check;
};
struct FlagOption {};

// The field of UpgradeRequest an option fills.
using UpgradeField = std::variant<uint16_t UpgradeRequest::*, int UpgradeRequest::*,
                                  std::string UpgradeRequest::*, bool UpgradeRequest::*>;

struct UpgradeOption {
    const char* name;      // "--port"
    const char* valueName; // "N"; null for a flag
    std::variant<WholeNumberOption, TextOption, FlagOption> kind;
    UpgradeField field;
    std::string help;            // what it does, as the help shows it, before its range and default
    std::string defaultText{};   // a default the field cannot show ("FILE.sig"); empty: the field's
    const char* needs = nullptr; // the option it is taken with only; null: none
};

// Every option, in the order the help lists them.
std::span<const UpgradeOption> UpgradeOptions();

// The range the help gives a whole number ("1 to 64"); empty where the range has no upper
// bound worth telling, as for a count of devices.
std::string RangeText(const WholeNumberOption& number);

// The default the help gives an option, from a request as it is before any option is read;
// empty where there is none (a flag, a text that is empty until given).
std::string DefaultText(const UpgradeOption& option, const UpgradeRequest& defaults);

// Adds every option of the table to the upgrade command, each bound to its field of request.
void AddUpgradeOptions(CLI::App& command, UpgradeRequest& request);
// Adds the options of the table with these names alone, for a command that takes them as
// upgrade does (verify's --signature and --trusted-keys).
void AddUpgradeOptions(CLI::App& command, UpgradeRequest& request,
                       std::initializer_list<std::string_view> names);
