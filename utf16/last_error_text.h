// The system's words for the error of the last Windows API call.
#pragma once

#include <string>

// As FormatMessage gives them, without the closing full stop.
std::string LastErrorText();
