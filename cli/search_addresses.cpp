/*
 * Wraps the dotted-address parser as a validator, so that the command line refuses other spellings
 * while parsing.
 */
#include "cli/search_addresses.h"

#include "net/address_text.h"
#include "options/options.h"

CLI::Validator LocalAddressText() {
    return Accepted([](const std::string& text) { return ParseDottedAddress(text).has_value(); },
                    "a dotted IPv4 address of this PC (see 'interfaces')");
}
