/*
 * Turns text into the list of devices a run works on. ReadTargetList strips each line of its
 * comment and blanks and passes the rest to ParseTarget, which judges the spelling without looking
 * a name up. ResolveTargets then adds the dotted address, and WithoutRepeats compares those
 * addresses, so it has to come last. Nothing is kept between calls. The functions that fill a
 * vector append to it, and after a failure it still holds what came before the fault.
 */
#include "fleet/targets.h"

#include "base/parse_integer.h"
#include "base/printable_text.h"
#include "net/address_text.h"
#include "net/socket_utils.h"

#include <optional>
#include <set>
#include <string_view>
#include <utility>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Taking off '\r' as well lets a list with Windows line ends read like any other. The length is
// the last kept position plus one, less the first: " ab " has 1 and 2, which gives 2.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
}

// The line up to its comment: a '#' that starts it or follows a blank, and the rest of the line.
std::string WithoutComment(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
            return line.substr(0, i);
        }
    }
    return line;
}

// Why the address part of a target names no device, or nothing when it names one.
std::optional<std::string> AddressProblem(const std::string& address) {
    if (const std::optional<uint32_t> dotted = ParseDottedAddress(address)) {
        if (IsDeviceAddress(*dotted)) {
            return std::nullopt;
        }
        return "is no device's address (0.0.0.0, 255.255.255.255 and the multicast addresses "
               "224.0.0.0 to 239.255.255.255 are none)";
    }
    if (IsHostName(address)) {
        return std::nullopt;
    }
    return "is not a device (ADDRESS or ADDRESS:PORT, with a dotted IPv4 address of four "
           "numbers from 0 to 255 without leading zeros, or a host name)";
}

enum class LineRead { Line, End, TooLong, HoldsNul };

// The next line of in, without its '\n', in *line. Reads no further than the first NUL byte
// or the first byte past the longest line taken, so that a line never grows without bound.
LineRead ReadLine(std::istream& in, std::string* line) {
    line->clear();
    char c = 0;
    bool any = false;
    while (in.get(c)) {
        any = true;
        if (c == '\n') {
            return LineRead::Line;
        }
        if (c == '\0') {
            return LineRead::HoldsNul;
        }
        // Tested after the newline and before the byte is added: 1024 bytes and their '\n' pass, a
        // further byte does not. A '\r' and the byte order mark count too.
        if (line->size() == kMaxTargetLineBytes) {
            return LineRead::TooLong;
        }
        *line += c;
    }
    // A last line without '\n' is still a line, and the next call returns End. A failed read ends
    // the loop in the same way, so the caller has to ask the stream which it was.
    return any ? LineRead::Line : LineRead::End;
}

} // namespace

bool ParseTarget(const std::string& text, uint16_t defaultPort, Target* target,
                 std::string* error) {
    const size_t colon = text.rfind(':');
    Target parsed{text.substr(0, colon), defaultPort};
    if (colon != std::string::npos) {
        long long port = 0;
        if (!ParseInteger(std::string_view(text).substr(colon + 1), 0, 65535, &port)) {
            *error = QuotedText(text) + " has no port from 0 to 65535 after the ':'";
            return false;
        }
        parsed.port = static_cast<uint16_t>(port);
    }
    // The port was judged first, so a text with both parts wrong is reported for its port. *target
    // is written only past both checks and keeps its old value on failure.
    if (const std::optional<std::string> problem = AddressProblem(parsed.address)) {
        *error = QuotedText(text) + " " + *problem;
        return false;
    }
    *target = std::move(parsed);
    return true;
}

bool ReadTargetList(std::istream& in, uint16_t defaultPort, std::vector<Target>* targets,
                    std::string* error) {
    std::string line;
    for (size_t number = 1;; ++number) {
        const LineRead read = ReadLine(in, &line);
        if (read == LineRead::End) {
            break;
        }
        const std::string where = "line " + std::to_string(number) + ": ";
        // End was tested before this, so a list of exactly 100000 lines passes. Blank lines and
        // comments count as well.
        if (number > kMaxTargetListLines) {
            *error = "more than " + std::to_string(kMaxTargetListLines) + " lines";
            return false;
        }
        if (read == LineRead::HoldsNul) {
            *error = where + "holds a NUL byte";
            return false;
        }
        if (read == LineRead::TooLong) {
            *error = where + "longer than " + std::to_string(kMaxTargetLineBytes) + " bytes";
            return false;
        }
        // Must go before the comment is looked for: a '#' right behind the mark would otherwise
        // not be at the line's start.
        if (number == 1 && line.starts_with(kByteOrderMark)) {
            line.erase(0, kByteOrderMark.size());
        }
        const std::string text = Trimmed(WithoutComment(line));
        if (text.empty()) {
            continue;
        }
        Target target;
        std::string problem;
        if (!ParseTarget(text, defaultPort, &target, &problem)) {
            *error = where + problem;
            return false;
        }
        targets->push_back(std::move(target));
    }
    // Without this test a list cut short by a read error would pass for a complete one.
    if (in.bad()) {
        *error = "cannot be read";
        return false;
    }
    return true;
}

std::string TargetText(const Target& target) {
    return target.address + ":" + std::to_string(target.port);
}

bool ResolveTargets(const std::vector<Target>& targets, std::vector<ResolvedTarget>* resolved,
                    std::string* error) {
    for (const Target& target : targets) {
        // INADDR_NONE, for a name that does not resolve, is no device's address either.
        const uint32_t address = ResolveHost(target.address.c_str());
        if (!IsDeviceAddress(address)) {
            *error = QuotedText(target.address) + " does not resolve to a device's address";
            return false;
        }
        resolved->push_back({target, DottedText(address)});
    }
    return true;
}

std::vector<ResolvedTarget> WithoutRepeats(std::vector<ResolvedTarget> targets,
                                           std::vector<Target>* dropped) {
    std::set<std::pair<std::string, uint16_t>> seen;
    std::vector<ResolvedTarget> kept;
    for (ResolvedTarget& target : targets) {
        if (seen.insert({target.dotted, target.target.port}).second) {
            kept.push_back(std::move(target));
        } else {
            dropped->push_back(target.target);
        }
    }
    return kept;
}
