// Text received from a device, made safe to print.
#pragma once

#include <string>

// A device's address text is whatever bytes it sent; printed, it must neither break JSON
// nor steer the terminal. Bytes outside well-formed UTF-8, and control characters, become '?'.
std::string PrintableText(const char* text);
