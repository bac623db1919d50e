// How an integer field's text is read: at most its first 31 characters; blanks and tabs around
// the number; the number itself as strtol reads base 10, saturated to 32 bits. A zero that
// does not start with the digit 0 ("", "+0", "x") is no number.
#pragma once

#include <optional>
#include <string_view>

std::optional<int> ParseDialogInteger(std::string_view text);
