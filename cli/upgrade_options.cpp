/*
 * Keeps the table of the upgrade options and turns its rows into CLI11 options with their help
 * texts. The table is built on first use; AddUpgradeOptions walks it, and AddOption lets the type
 * of the field a row points to choose between a flag, a text and a whole number. A row's kind must
 * therefore fit its field's type: std::get throws std::bad_variant_access where a text or number
 * row names the wrong kind. The defaults shown come from a fresh UpgradeRequest and serve the help
 * alone, as the bound field already holds its own.
 */
#include "cli/upgrade_options.h"

#include "cli/search_addresses.h"
#include "fleet/firmware_image.h"
#include "fleet/key_folder.h"
#include "fleet/trust_policy.h"
#include "options/options.h"

#include <algorithm>
#include <initializer_list>
#include <string_view>
#include <type_traits>
#include <vector>

namespace {

// Counts that no run comes near: the help gives no upper bound for them.
constexpr long long kUnboundedCount = 0x7FFFFFFF;

// A new row must pair WholeNumberOption with a uint16_t or int field, TextOption with a
// std::string and FlagOption with a bool, and its range must fit the field: 65535 is the most that
// port can hold. A row with needs has to stand below the row it names, as --quiet-ms stands below
// --search.
std::vector<UpgradeOption> MakeUpgradeOptions() {
    using R = UpgradeRequest;
    return {
        {.name = "--port",
         .valueName = "N",
         .kind = WholeNumberOption{0, 65535},
         .field = &R::port,
         .help = "boot service TCP port of the targets that name none"},
        {.name = "--reply-timeout",
         .valueName = "SECONDS",
         .kind = WholeNumberOption{1, kMaxReplyTimeoutSeconds},
         .field = &R::replyTimeoutSeconds,
         .help = "how long to wait for a device's verdict once it has the whole image"},
        {.name = "--wait-return",
         .valueName = "SECONDS",
         .kind = WholeNumberOption{1, kMaxWaitReturnSeconds},
         .field = &R::waitReturnSeconds,
         .help = "count a device upgraded only once it answers the search again within SECONDS "
                 "of its success verdict (did_not_return otherwise)",
         .defaultText = "none"},
        {.name = "--parallel",
         .valueName = "N",
         .kind = WholeNumberOption{1, 64},
         .field = &R::parallel,
         .help = "devices in their upgrade at once"},
        {.name = kMaxFailuresOption,
         .valueName = "K",
         .kind = WholeNumberOption{0, kUnboundedCount},
         .field = &R::maxFailures,
         .help = "start no further device once K devices failed; 0: no limit"},
        {.name = "--canary",
         .valueName = "N",
         .kind = WholeNumberOption{0, kUnboundedCount},
         .field = &R::canary,
         .help = "upgrade the first N devices first, the others only if all of them succeeded; "
                 "0: no canary"},
        {.name = "--sha256",
         .valueName = "HEX",
         .kind = TextOption{TextCheck::Sha256},
         .field = &R::sha256,
         .help = "send FILE only if this is its SHA-256 (64 hex digits)"},
        {.name = "--signature",
         .valueName = "SIG",
         .kind = TextOption{TextCheck::NotEmpty},
         .field = &R::signature,
         .help = "FILE's detached signature by a trusted key",
         .defaultText = "FILE.sig"},
        {.name = "--trusted-keys",
         .valueName = "DIR",
         .kind = TextOption{TextCheck::NotEmpty},
         .field = &R::trustedKeys,
         .help = "the folder of trusted public keys, each a *.pem file",
         .defaultText = std::string("$") + kKeyFolderVariable + ", else " + DefaultKeyFolder()},
        {.name = "--json",
         .valueName = nullptr,
         .kind = FlagOption{},
         .field = &R::json,
         .help = "print one JSON object instead of the status lines"},
        {.name = "--targets",
         .valueName = "LIST",
         .kind = TextOption{TextCheck::NotEmpty},
         .field = &R::targetList,
         .help = "a file (- for standard input) with one TARGET a line; blank lines and "
                 "comments (from a # at the start or after a blank) are skipped"},
        {.name = "--search",
         .valueName = "LOCAL_ADDRESS",
         .kind = TextOption{TextCheck::LocalAddress},
         .field = &R::searchAddress,
         .help = "upgrade the devices a search through LOCAL_ADDRESS finds"},
        {.name = "--quiet-ms",
         .valueName = "MS",
         .kind = WholeNumberOption{0, kMaxQuietMs},
         .field = &R::quietMs,
         .help = "end the search once no reply came for this many milliseconds",
         .needs = "--search"},
        {.name = "--yes",
         .valueName = nullptr,
         .kind = FlagOption{},
         .field = &R::yes,
         .help = "upgrade the devices found without asking",
         .needs = "--search"},
        {.name = "--dry-run",
         .valueName = nullptr,
         .kind = FlagOption{},
         .field = &R::dryRun,
         .help = "make every check before the first connection, then say what would be "
                 "upgraded and send nothing"},
        {.name = "--journal",
         .valueName = "FILE",
         .kind = TextOption{TextCheck::NotEmpty},
         .field = &R::journal,
         .help = "append a JSON line to FILE as each exchange starts and as it ends"},
        {.name = "--resume",
         .valueName = nullptr,
         .kind = FlagOption{},
         .field = &R::resume,
         .help = "skip the devices the journal says have this image; contact every other again",
         .needs = "--journal"},
        {.name = "--retries",
         .valueName = "N",
         .kind = WholeNumberOption{0, kMaxRetries},
         .field = &R::retries,
         .help = "try a device the image did not reach whole up to N more times"},
        {.name = "--retry-delay",
         .valueName = "SECONDS",
         .kind = WholeNumberOption{0, kMaxRetryDelaySeconds},
         .field = &R::retryDelaySeconds,
         .help = "before the first retry, doubled for each further one",
         .needs = "--retries"},
    };
}

// The switch has no default label, so a compiler that warns of unhandled enumerators points here
// when TextCheck grows.
CLI::Validator Check(TextCheck check) {
    switch (check) {
    case TextCheck::NotEmpty:
        return NotEmpty();
    case TextCheck::Sha256:
        return Accepted(IsSha256Text, "64 hexadecimal digits");
    case TextCheck::LocalAddress:
        return LocalAddressText();
    }
    return NotEmpty(); // not reached: the switch names every check
}

// The help's text of an option: what it does, then its range.
std::string Description(const UpgradeOption& option) {
    // get_if gives null for a text or a flag, which leaves the range empty and the help bare.
    // --parallel reads "devices in their upgrade at once, 1 to 64", while --canary, whose maximum
    // is kUnboundedCount, gets its help alone.
    const auto* number = std::get_if<WholeNumberOption>(&option.kind);
    const std::string range = number ? RangeText(*number) : std::string();
    return range.empty() ? option.help : option.help + ", " + range;
}

// The option is bound to the field by reference and filled when the command line is parsed, so
// request must outlive the parsing of command.
CLI::Option* AddOption(CLI::App& command, UpgradeRequest& request, const UpgradeOption& option) {
    const std::string description = Description(option);
    // The lambda is instantiated once for each member pointer type in UpgradeField. A new field
    // type there needs a branch here and in DefaultText, unless it is a number.
    return std::visit(
        [&](auto field) -> CLI::Option* {
            auto& value = request.*field;
            using Value = std::remove_reference_t<decltype(value)>;
            // The choice has to be made at compile time: with a plain if, each branch would have
            // to compile for each field type, and a bool cannot be bound as a text.
            if constexpr (std::is_same_v<Value, bool>) {
                return command.add_flag(option.name, value, description);
            } else if constexpr (std::is_same_v<Value, std::string>) {
                // A text row needs a valueName, because type_name takes a std::string and none can
                // be built from null.
                return command.add_option(option.name, value, description)
                    ->type_name(option.valueName)
                    ->check(Check(std::get<TextOption>(option.kind).check));
            } else {
                // Both uint16_t and int fields end up here, with bounds held as long long in the
                // row.
                const auto& number = std::get<WholeNumberOption>(option.kind);
                return AddWholeNumber(command, option.name, value, number.min, number.max,
                                      option.valueName, description);
            }
        },
        option.field);
}

} // namespace

std::span<const UpgradeOption> UpgradeOptions() {
    // A local static is initialised once, even when threads race to the first call, and lives
    // until the program ends, so the span returned stays valid.
    static const std::vector<UpgradeOption> options = MakeUpgradeOptions();
    return options;
}

std::string RangeText(const WholeNumberOption& number) {
    // Only the maximum is looked at: 0 to kUnboundedCount gives an empty text, 0 to 65535 gives "0
    // to 65535".
    if (number.max == kUnboundedCount) {
        return {};
    }
    return std::to_string(number.min) + " to " + std::to_string(number.max);
}

std::string DefaultText(const UpgradeOption& option, const UpgradeRequest& defaults) {
    // The row's own text wins over the field. --signature shows "FILE.sig" although its field is
    // empty until the option is given.
    if (!option.defaultText.empty()) {
        return option.defaultText;
    }
    return std::visit(
        [&](auto field) -> std::string {
            const auto& value = defaults.*field;
            using Value = std::remove_cvref_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, bool>) {
                // A flag shows no default, whatever its field holds.
                return {};
            } else if constexpr (std::is_same_v<Value, std::string>) {
                return value;
            } else {
                // Zero is shown like other numbers, so --retries has the default "0";
                // --wait-return shows "none" only because its row says so.
                return std::to_string(value);
            }
        },
        option.field);
}

void AddUpgradeOptions(CLI::App& command, UpgradeRequest& request) {
    // Kept apart from request, which the caller may have changed already; the help must show the
    // values of an untouched one.
    const UpgradeRequest defaults;
    for (const UpgradeOption& option : UpgradeOptions()) {
        CLI::Option* added = AddOption(command, request, option);
        added->default_str(DefaultText(option, defaults));
        if (option.needs != nullptr) {
            // CLI11 looks the name up among the options added so far and throws if it is not
            // there, which is why the order of the rows matters.
            added->needs(option.needs);
        }
    }
}

// Here needs is not applied, since the option it names may not be among names and CLI11 would then
// throw. A name that no row has adds nothing, and the options appear in the table's order, not in
// that of names.
void AddUpgradeOptions(CLI::App& command, UpgradeRequest& request,
                       std::initializer_list<std::string_view> names) {
    const UpgradeRequest defaults;
    for (const UpgradeOption& option : UpgradeOptions()) {
        // The elements are string_views, so the names are compared by their characters and not by
        // pointer.
        if (std::find(names.begin(), names.end(), option.name) != names.end()) {
            AddOption(command, request, option)->default_str(DefaultText(option, defaults));
        }
    }
}
