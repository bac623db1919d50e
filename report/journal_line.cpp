/*
 * Writes a run's journal lines and reads them back to tell which devices a resumed run need not
 * contact. Both writers start from the same leading members and serialize through JsonText.
 * JournalHistory folds the lines into one entry per address and port, a later line replacing an
 * earlier one, so lines must be read oldest first. Upgraded answers from that entry, and
 * ContactAgainReason puts the remaining cases into words.
 */
#include "report/journal_line.h"

#include "report/json_text.h"

#include <cstdio>

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Rounds down, so 15.1239 s prints as 15.123. At 86401500 ms after the epoch, day is 1 and the
    // remaining 1500 ms give 1970-01-02T00:00:01.500Z.
    const auto ms = floor<milliseconds>(time);
    const auto day = floor<days>(ms);
    const year_month_day date(day);
    const hh_mm_ss clock(ms - day);
    char text[32];
    std::snprintf(
        text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
        static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
        static_cast<int>(clock.seconds().count()), static_cast<int>(clock.subseconds().count()));
    return text;
}

namespace {

// The members every line of the run starts with, up to its outcome.
nlohmann::ordered_json LineOf(std::chrono::system_clock::time_point time, const JournalRun& run,
                              const std::string& address, uint16_t port, const FleetImage& image,
                              const std::string& outcome) {
    return {
        {"time", UtcTimeText(time)},
        {"run", run.run},
        {"version", run.version},
        {"host", run.host},
        {"user", run.user},
        {"address", address},
        {"port", port},
        {"file", run.file},
        {"file_bytes", image.bytes},
        {"sha256", JsonTextOrNull(image.sha256)},
        {"signed_by", JsonTextOrNull(image.signedBy)},
        {"outcome", outcome},
    };
}

} // namespace

std::string StartedJournalLine(std::chrono::system_clock::time_point time, const JournalRun& run,
                               const std::string& address, uint16_t port, const FleetImage& image,
                               int attempt) {
    nlohmann::ordered_json line = LineOf(time, run, address, port, image, kStartedOutcome);
    line["attempt"] = attempt;
    return JsonText(line);
}

std::string JournalLine(std::chrono::system_clock::time_point time, const JournalRun& run,
                        const std::string& address, const FleetImage& image,
                        const DeviceReport& report, const std::string& detail) {
    // ordered_json keeps members in the order they are added, so an optional member has to be
    // added at its place in the line.
    nlohmann::ordered_json line = LineOf(time, run, address, report.target.port, image,
                                         DescribeUpgradeOutcome(report.Outcome()).name);
    if (report.result.VerdictReceived()) {
        line["status"] = report.result.reply.status;
    }
    line["bytes_sent"] = report.result.bytesSent;
    line["seconds"] = JsonSeconds(report.seconds);
    AddReturnedAfter(report, line);
    line["attempt"] = report.attempts;
    if (report.Outcome() != UpgradeOutcome::Succeeded) {
        line["detail"] = detail;
    }
    return JsonText(line);
}

void JournalHistory::Read(std::string_view line) {
    // Counted before any check, so that a torn line takes a number too and later numbers stay
    // right.
    ++m_lines;
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    // A failed parse gives a discarded value, which is no object, instead of throwing. Each
    // contains comes before its [] because [] on a const object requires the key to exist. The
    // port is bounded as 64 bits before it is narrowed: 65537 would otherwise become 1. sha256
    // need only be present, as it may be null.
    if (!entry.is_object() || !entry.contains("address") || !entry["address"].is_string() ||
        !entry.contains("port") || !entry["port"].is_number_unsigned() ||
        entry["port"].get<uint64_t>() > 65535 || !entry.contains("outcome") ||
        !entry["outcome"].is_string() || !entry.contains("sha256")) {
        m_torn.push_back(m_lines);
        return;
    }
    const auto text = [&entry](const char* name) {
        const auto found = entry.find(name);
        return found != entry.end() && found->is_string() ? found->get<std::string>()
                                                          : std::string();
    };
    // Replaces the device's earlier entry: started, then succeeded, leaves succeeded. A null
    // sha256 is stored as empty.
    m_latest[{entry["address"].get<std::string>(), entry["port"].get<uint16_t>()}] = {
        text("outcome"), text("sha256"), text("run")};
}

const JournalLatest* JournalHistory::Latest(const std::string& address, uint16_t port) const {
    const auto found = m_latest.find({address, port});
    return found != m_latest.end() ? &found->second : nullptr;
}

bool JournalHistory::Upgraded(const std::string& address, uint16_t port,
                              const std::string& sha256) const {
    const JournalLatest* latest = Latest(address, port);
    // An image without a digest is stored with an empty sha256, and two empty ones would compare
    // equal, so an empty one never counts as upgraded.
    return latest != nullptr &&
           latest->outcome == DescribeUpgradeOutcome(UpgradeOutcome::Succeeded).name &&
           !sha256.empty() && latest->sha256 == sha256;
}

std::string ContactAgainReason(const JournalLatest* latest) {
    if (latest == nullptr) {
        return {};
    }
    if (latest->outcome == kStartedOutcome) {
        return latest->run.empty() ? "it was in flight when its run ended"
                                   : "it was in flight when run " + latest->run + " ended";
    }
    std::string reason = "its latest journal line: " + latest->outcome;
    // Relies on Upgraded having been false for this device: only then does a success mean a
    // different image.
    if (latest->outcome == DescribeUpgradeOutcome(UpgradeOutcome::Succeeded).name) {
        reason += " with another image";
    }
    return reason;
}
