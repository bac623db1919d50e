// The devices of one run: ADDRESS or ADDRESS:PORT texts from the command line or a list file,
// or the devices a search found.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct Target {
    std::string address; // as written or reported: dotted IPv4 or host name
    uint16_t port = 0;
};

// ADDRESS or ADDRESS:PORT; defaultPort serves a text without a port. False, with *error
// saying what is wrong, for an empty address, one that is neither dotted IPv4 nor a host name,
// or a port that is not a whole number from 0 to 65535.
bool ParseTarget(const std::string& text, uint16_t defaultPort, Target* target, std::string* error);

// One target a line; blank lines and lines beginning with '#' (after blanks) are skipped.
// False at the first bad line, with *error naming its number, e.g. "line 3: ...".
bool ReadTargetList(std::istream& in, uint16_t defaultPort, std::vector<Target>* targets,
                    std::string* error);

// "ADDRESS:PORT".
std::string TargetText(const Target& target);

// A target with the address its text resolved to, looked up once for the whole run (the
// system's name lookup is not safe to run on several threads at once).
struct ResolvedTarget {
    Target target;
    std::string dotted; // empty when the address text does not resolve
};

// Every target resolved, repeats of the same device (the same resolved address, or for a text
// that does not resolve the same text ignoring case, and the same port) dropped, the first
// kept; the dropped ones go to *dropped.
std::vector<ResolvedTarget> ResolveWithoutRepeats(const std::vector<Target>& targets,
                                                  std::vector<Target>* dropped);
