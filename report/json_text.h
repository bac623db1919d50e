// The one way quarix-cli writes JSON: compact, one line per document.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

// value as one line of JSON, without the newline. Text that is not well-formed UTF-8 (a
// device may report any bytes) has each bad sequence replaced by U+FFFD, so the result is
// always valid JSON.
std::string JsonText(const nlohmann::ordered_json& value);
