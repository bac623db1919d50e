// Text received from a device, made safe to print.
#pragma once

#include <string>

// A device's address text is whatever bytes it sent; printed, it must neither break JSON
// nor steer the terminal. Each byte outside well-formed UTF-8 becomes '?', and so does each
// control character (C0, DEL, C1) and each bidirectional override or isolate (U+202A to
// U+202E, U+2066 to U+2069).
std::string PrintableText(const char* text);
