// The local address a search goes through, as the command line takes it.
#pragma once

#include <CLI/CLI.hpp>

// For LOCAL_ADDRESS: refuses a text that is not a dotted IPv4 address (an interface's name,
// another spelling of an address).
CLI::Validator LocalAddressText();
