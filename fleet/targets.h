// The devices of one run: ADDRESS or ADDRESS:PORT texts from the command line or a list file,
// or the devices a search found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

struct Target {
    std::string address; // as written or reported: dotted IPv4 or host name
    uint16_t port = 0;
};

// ADDRESS or ADDRESS:PORT; defaultPort serves a text without a port. ADDRESS is a dotted IPv4
// address of a device (ParseDottedAddress, IsDeviceAddress) or a host name (IsHostName): any
// other spelling of an address is refused, never looked up. False, with *error quoting the text
// and saying what is wrong, also for a port that is not a whole number from 0 to 65535.
bool ParseTarget(const std::string& text, uint16_t defaultPort, Target* target, std::string* error);

// A list is text of bounded size: lines of at most this many bytes, and at most this many lines.
inline constexpr size_t kMaxTargetLineBytes = 1024;
inline constexpr size_t kMaxTargetListLines = 100000;

// One target a line; a UTF-8 byte order mark at the start, blank lines and comments are
// skipped: a comment runs from a '#' at the line's start or after a blank to the line's end. False
// at the first bad line, with *error naming its number, e.g. "line 3: ...": a target ParseTarget
// refuses, a NUL byte, a line longer than kMaxTargetLineBytes. False too once a list has more than
// kMaxTargetListLines lines. Reading stops at the first fault, so that no input (an endless one
// too) is read further.
bool ReadTargetList(std::istream& in, uint16_t defaultPort, std::vector<Target>* targets,
                    std::string* error);

// "ADDRESS:PORT".
std::string TargetText(const Target& target);

// A target with the address its text resolved to.
struct ResolvedTarget {
    Target target;
    std::string dotted;
};

// Each target with its device's address in *resolved, every host name looked up once for the
// whole run (the system's name lookup is not safe to run on several threads at once) and before
// any device is contacted; a dotted address is never looked up. False, with *error quoting it,
// at the first name that does not resolve to a device's address (IsDeviceAddress): then no
// device is to be contacted.
bool ResolveTargets(const std::vector<Target>& targets, std::vector<ResolvedTarget>* resolved,
                    std::string* error);

// The targets with each device (the same address and port) once, the first kept; the dropped
// ones go to *dropped.
std::vector<ResolvedTarget> WithoutRepeats(std::vector<ResolvedTarget> targets,
                                           std::vector<Target>* dropped);
