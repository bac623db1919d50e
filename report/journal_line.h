// The journal's lines: one JSON object a line, for the record and for resuming a rollout. A
// device's exchange gets a line as it starts ("outcome":"started") and one as it ends, e.g.
// {"time":"2026-12-19T04:40:15.123Z","run":"3f2a...","version":"1.0.0.1","host":"bench-pc",
//  "user":"tech","address":"192.168.5.163","port":9500,"file":"/srv/fw/fw.bin",
//  "file_bytes":5000,"sha256":"...","signed_by":null,"outcome":"device_failed","status":3,
//  "bytes_sent":5000,"seconds":1.234,"attempt":1,"detail":"status 3"}
// and "returned_after":12.345 before "attempt" from a return check that saw the device answer
// again.
#pragma once

#include "fleet/run_types.h"
#include "report/fleet_report.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// "2026-12-19T04:40:15.123Z": UTC, to the millisecond.
std::string UtcTimeText(std::chrono::system_clock::time_point time);

// The outcome of the line a device's exchange gets before its connection is made: while it is
// a device's latest line, that device was in flight when the run ended.
inline constexpr const char* kStartedOutcome = "started";

// What every line of a run names beside its device.
struct JournalRun {
    std::string run;     // the run's random id, as its report names it
    std::string version; // the program's
    std::string host;    // the PC's name
    std::string user;    // the login name
    std::string file;    // the image's absolute path
};

// The line of an exchange about to start (without its newline). address: the dotted address
// the device is reached on; attempt: counted from 1.
std::string StartedJournalLine(std::chrono::system_clock::time_point time, const JournalRun& run,
                               const std::string& address, uint16_t port, const FleetImage& image,
                               int attempt);

// The line of one finished exchange, and its return check when one was made (without its
// newline); status only when a verdict came, detail (the report's) for every outcome but
// success.
std::string JournalLine(std::chrono::system_clock::time_point time, const JournalRun& run,
                        const std::string& address, const FleetImage& image,
                        const DeviceReport& report, const std::string& detail);

// What a device's latest journal line says.
struct JournalLatest {
    std::string outcome; // the outcome's name, or kStartedOutcome
    std::string sha256;  // empty when the line names none
    std::string run;     // empty when the line names none
};

// What a journal says of each device, by its latest line. Read a line at a time, it holds one
// entry a device, whatever the journal's length.
class JournalHistory {
public:
    // The journal's next line, without its newline.
    void Read(std::string_view line);
    // The number (from 1) of each line read that is no journal line (one left torn by a crash).
    const std::vector<int>& Torn() const { return m_torn; }

    // The latest line of the device at address (dotted) and port; null when none names it.
    const JournalLatest* Latest(const std::string& address, uint16_t port) const;
    // Whether the latest line of the device says it succeeded with the image of this sha256.
    bool Upgraded(const std::string& address, uint16_t port, const std::string& sha256) const;

private:
    std::map<std::pair<std::string, uint16_t>, JournalLatest> m_latest;
    int m_lines = 0;
    std::vector<int> m_torn;
};

// Why a resumed run contacts a device again that is not Upgraded, by its latest line (null:
// none names it; empty then): "its latest journal line: device_failed", "its latest journal line:
// succeeded with another image", "it was in flight when run 3f2a... ended".
std::string ContactAgainReason(const JournalLatest* latest);
