#include "report/journal_line.h"

#include "report/json_text.h"

#include <cstdio>

std::string UtcTimeText(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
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

std::string JournalLine(std::chrono::system_clock::time_point time, const std::string& host,
                        const std::string& address, const FleetImage& image,
                        const DeviceReport& report) {
    nlohmann::ordered_json line = {
        {"time", UtcTimeText(time)},
        {"host", host},
        {"address", address},
        {"port", report.target.port},
        {"file", image.file},
        {"file_bytes", image.bytes},
        {"sha256", JsonTextOrNull(image.sha256)},
        {"signed_by", JsonTextOrNull(image.signedBy)},
        {"outcome", DescribeUpgradeOutcome(report.Outcome()).name},
    };
    if (report.result.VerdictReceived()) {
        line["status"] = report.result.reply.status;
    }
    line["bytes_sent"] = report.result.bytesSent;
    line["seconds"] = JsonSeconds(report.seconds);
    AddReturnedAfter(report, line);
    line["attempt"] = report.attempts;
    return JsonText(line);
}

void JournalHistory::Read(std::string_view line) {
    ++m_lines;
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (!entry.is_object() || !entry.contains("address") || !entry["address"].is_string() ||
        !entry.contains("port") || !entry["port"].is_number_unsigned() ||
        entry["port"].get<uint64_t>() > 65535 || !entry.contains("outcome") ||
        !entry["outcome"].is_string() || !entry.contains("sha256")) {
        m_torn.push_back(m_lines);
        return;
    }
    Latest& latest = m_latest[{entry["address"].get<std::string>(), entry["port"].get<uint16_t>()}];
    latest.sha256 = entry["sha256"].is_string() ? entry["sha256"].get<std::string>() : "";
    latest.outcome = entry["outcome"].get<std::string>();
}

bool JournalHistory::Upgraded(const std::string& address, uint16_t port,
                              const std::string& sha256) const {
    const auto found = m_latest.find({address, port});
    return found != m_latest.end() &&
           found->second.outcome == DescribeUpgradeOutcome(UpgradeOutcome::Succeeded).name &&
           !sha256.empty() && found->second.sha256 == sha256;
}

std::string JournalHistory::LatestOutcome(const std::string& address, uint16_t port) const {
    const auto found = m_latest.find({address, port});
    return found != m_latest.end() ? found->second.outcome : std::string();
}
