// Any bytes as a --targets list: it is either taken whole, every line within its bounds and
// every target one that ParseTarget takes, or refused with a short, printable error that names
// a line of it or the limit of lines.
#include "base/printable_text.h"
#include "fleet/targets.h"
#include "tests/fuzz/require.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxErrorBytes = 4 * kMaxQuotedCharacters + 256;

// The number at the start of "line N: ...", or 0.
size_t LineNamed(const std::string& error) {
    if (error.rfind("line ", 0) != 0) {
        return 0;
    }
    return std::strtoul(error.c_str() + 5, nullptr, 10);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string list(reinterpret_cast<const char*>(data), size);
    const size_t lines = static_cast<size_t>(std::count(list.begin(), list.end(), '\n')) +
                         (list.empty() || list.back() == '\n' ? 0 : 1);
    std::istringstream in(list);
    std::vector<Target> targets;
    std::string error;
    if (!ReadTargetList(in, 9500, &targets, &error)) {
        Require(error.size() <= kMaxErrorBytes && PrintableText(error) == error);
        const size_t line = LineNamed(error);
        Require((line >= 1 && line <= lines) ||
                (lines > kMaxTargetListLines && error.rfind("more than ", 0) == 0));
        return 0;
    }
    Require(error.empty() && lines <= kMaxTargetListLines && targets.size() <= lines);
    Require(list.find('\0') == std::string::npos);
    for (size_t start = 0; start < list.size();) {
        const size_t end = std::min(list.find('\n', start), list.size());
        Require(end - start <= kMaxTargetLineBytes);
        start = end + 1;
    }
    for (const Target& target : targets) {
        Target again;
        Require(ParseTarget(TargetText(target), 1, &again, &error));
        Require(again.address == target.address && again.port == target.port);
    }
    return 0;
}
