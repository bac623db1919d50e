// Any bytes as the journal --resume reads: every line that is no journal line is named as
// torn, in order, and none of them, whatever it holds, changes what a whole line after it
// says of its device.
#include "protocol/upgrade_outcome.h"
#include "report/journal_line.h"
#include "tests/fuzz/require.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kProbeAddress = "192.0.2.77";
constexpr uint16_t kProbePort = 9500;
constexpr const char* kProbeSha256 =
    "0f343b0931126a20f133d67c2b018a3b5e0f343b0931126a20f133d67c2b018a";

// A whole line as a run writes it, for the probe device, with this outcome.
std::string ProbeLine(UpgradeOutcome outcome) {
    return std::string(R"({"time":"2026-12-19T04:40:15.123Z","host":"bench-pc","address":")") +
           kProbeAddress + R"(","port":)" + std::to_string(kProbePort) +
           R"(,"file":"fw.bin","file_bytes":5000,"sha256":")" + kProbeSha256 +
           R"(","signed_by":null,"outcome":")" + DescribeUpgradeOutcome(outcome).name +
           R"(","status":0,"bytes_sent":5000,"seconds":1.234,"attempt":1})";
}

// text read a line at a time, as the journal file gives its lines: a last line without its
// newline counts. *lines: how many there were.
JournalHistory HistoryOf(std::string_view text, int* lines) {
    JournalHistory history;
    *lines = 0;
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        history.Read(text.substr(start, end - start));
        ++*lines;
        start = end + 1;
    }
    return history;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    int lines = 0;
    const JournalHistory history = HistoryOf(text, &lines);
    const std::vector<int>& torn = history.Torn();
    Require(std::is_sorted(torn.begin(), torn.end()) &&
            std::adjacent_find(torn.begin(), torn.end()) == torn.end());
    Require(torn.empty() || (torn.front() >= 1 && torn.back() <= lines));
    // No image without a digest counts as upgraded.
    Require(!history.Upgraded(kProbeAddress, kProbePort, ""));

    // The latest line of a device is what counts, after anything at all; half the inputs
    // end with a success, the others with a refusal.
    const UpgradeOutcome outcome =
        size % 2 == 0 ? UpgradeOutcome::Succeeded : UpgradeOutcome::DeviceFailed;
    JournalHistory after = history;
    after.Read(ProbeLine(outcome));
    Require(after.Torn() == torn);
    Require(after.Upgraded(kProbeAddress, kProbePort, kProbeSha256) ==
            (outcome == UpgradeOutcome::Succeeded));
    // Nor does it change what is said of the same address on another port.
    Require(after.Upgraded(kProbeAddress, kProbePort + 1, kProbeSha256) ==
            history.Upgraded(kProbeAddress, kProbePort + 1, kProbeSha256));
    return 0;
}
