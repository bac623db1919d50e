#include "fleet/targets.h"

#include "base/parse_integer.h"
#include "net/socket_api.h"
#include "net/socket_utils.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <utility>

namespace {

constexpr size_t kMaxHostNameLength = 253;

// A dotted IPv4 address or a host name: labels of letters, digits, '-' and '_' between dots.
bool IsAddressText(const std::string& text) {
    if (text.empty() || text.size() > kMaxHostNameLength || text.front() == '.' ||
        text.back() == '.' || text.find("..") != std::string::npos) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") + 1 - first);
}

std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    return text;
}

} // namespace

bool ParseTarget(const std::string& text, uint16_t defaultPort, Target* target,
                 std::string* error) {
    const size_t colon = text.rfind(':');
    Target parsed{text.substr(0, colon), defaultPort};
    if (colon != std::string::npos) {
        long long port = 0;
        if (!ParseInteger(std::string_view(text).substr(colon + 1), 0, 65535, &port)) {
            *error = "'" + text + "' has no port from 0 to 65535 after the ':'";
            return false;
        }
        parsed.port = static_cast<uint16_t>(port);
    }
    if (!IsAddressText(parsed.address)) {
        *error = "'" + text +
                 "' is not a device (ADDRESS or ADDRESS:PORT, with a dotted IPv4 "
                 "address or a host name)";
        return false;
    }
    *target = std::move(parsed);
    return true;
}

bool ReadTargetList(std::istream& in, uint16_t defaultPort, std::vector<Target>* targets,
                    std::string* error) {
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const std::string text = Trimmed(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        Target target;
        std::string problem;
        if (!ParseTarget(text, defaultPort, &target, &problem)) {
            *error = "line " + std::to_string(number) + ": " + problem;
            return false;
        }
        targets->push_back(std::move(target));
    }
    if (in.bad()) {
        *error = "cannot be read";
        return false;
    }
    return true;
}

std::string TargetText(const Target& target) {
    return target.address + ":" + std::to_string(target.port);
}

std::vector<ResolvedTarget> ResolveWithoutRepeats(const std::vector<Target>& targets,
                                                  std::vector<Target>* dropped) {
    std::set<std::pair<std::string, uint16_t>> seen;
    std::vector<ResolvedTarget> kept;
    for (const Target& target : targets) {
        ResolvedTarget resolved{target, {}};
        if (const uint32_t address = ResolveHost(target.address.c_str()); address != INADDR_NONE) {
            in_addr dotted{};
            dotted.s_addr = address;
            resolved.dotted = inet_ntoa(dotted);
        }
        const std::string key = resolved.dotted.empty() ? Lowered(target.address) : resolved.dotted;
        if (seen.insert({key, target.port}).second) {
            kept.push_back(std::move(resolved));
        } else {
            dropped->push_back(target);
        }
    }
    return kept;
}
