// Option values shared by the programs' command lines.
#pragma once

#include "base/parse_integer.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <string>
#include <string_view>

// For an option's transform(): checks its value with ParseInteger and hands it on without
// leading zeros, so that the option's own conversion (which would read "010" as octal and
// " 80" as 80) sees plain digits.
CLI::Validator WholeNumber(long long min, long long max);

// Adds an option NAME VALUE_NAME bound to field, taking a whole number from min to max.
template <typename T>
CLI::Option* AddWholeNumber(CLI::App& program, const char* name, T& field, long long min,
                            long long max, const char* valueName, const std::string& help) {
    return program.add_option(name, field, help)
        ->type_name(valueName)
        ->transform(WholeNumber(min, max));
}

// Refuses an empty text.
CLI::Validator NotEmpty();

// Refuses a text that accepts() refuses, saying "'TEXT' is not " + what (TEXT as QuotedText
// shows it).
CLI::Validator Accepted(std::function<bool(const std::string&)> accepts, const std::string& what);
