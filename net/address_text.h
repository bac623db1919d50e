// Address texts as people write them and devices report them. The system's own conversions
// (inet_addr, getaddrinfo, gethostbyname) also take octal, hexadecimal and fewer than four
// parts, so that 127.0.0.010 reaches 127.0.0.8 and 2130706434 reaches 127.0.0.2: every address
// text is read here instead, and only a host name goes to the system's lookup.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The IPv4 address (network byte order) of a four-part decimal text, each part 0 to 255
// without a leading zero ("127.0.0.8"); nullopt for any other text.
std::optional<uint32_t> ParseDottedAddress(std::string_view text);

// The four-part decimal text of address (network byte order), as ParseDottedAddress reads it.
std::string DottedText(uint32_t address);

// Whether text may be looked up as a host name: at most 253 characters, labels of ASCII
// letters, digits, '-' and '_' between single dots, and not numbers alone (decimal, or
// hexadecimal after 0x), which every lookup takes for an address in another spelling.
bool IsHostName(std::string_view text);

// Whether a device can answer at address (network byte order): not 0.0.0.0, not the all-ones
// broadcast, not a multicast group (224.0.0.0/4).
bool IsDeviceAddress(uint32_t address);
