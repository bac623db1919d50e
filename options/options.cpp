/*
 * Makes the validators that CLI11 runs on option values. Each wraps a lambda that returns an empty
 * string to accept the value or the error text to refuse it. Limits and functions are captured by
 * value, because a validator outlives the call that made it.
 */
#include "options/options.h"

#include "base/printable_text.h"

#include <utility>

CLI::Validator WholeNumber(long long min, long long max) {
    const std::string range = std::to_string(min) + " to " + std::to_string(max);
    return CLI::Validator(
        [min, max, range](std::string& text) -> std::string {
            long long value = 0;
            if (!ParseInteger(text, min, max, &value)) {
                return QuotedText(text) + " is not a whole number from " + range;
            }
            // The rewrite reaches the option only through transform(); check() would work on a
            // copy and drop it.
            text = std::to_string(value);
            return {};
        },
        "");
}

CLI::Validator NotEmpty() {
    return CLI::Validator(
        [](const std::string& text) -> std::string {
            return text.empty() ? "the value is empty" : "";
        },
        "");
}

CLI::Validator Accepted(std::function<bool(const std::string&)> accepts, const std::string& what) {
    return CLI::Validator(
        [accepts = std::move(accepts), what](const std::string& text) -> std::string {
            return accepts(text) ? "" : QuotedText(text) + " is not " + what;
        },
        "");
}
