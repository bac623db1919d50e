// The bits of JSON output the commands need.
#pragma once

#include <string>
#include <string_view>

// text (UTF-8) as a JSON string literal, quotes included.
std::string JsonString(std::string_view text);
