// The journal's lines: one JSON object a line per finished exchange, for the record and for
// resuming a rollout, e.g.
// {"time":"2026-12-19T04:40:15.123Z","host":"bench-pc","address":"192.168.5.163","port":9500,
//  "file":"fw.bin","file_bytes":5000,"sha256":"...","signed_by":null,"outcome":"succeeded",
//  "status":0,"bytes_sent":5000,"seconds":1.234,"returned_after":12.345,"attempt":1}
// (returned_after only from a return check that saw the device answer again).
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

// The line of one finished exchange (and its return check, when one was made) (without its
// newline). address: the dotted address the device was reached on; status only when a verdict came.
std::string JournalLine(std::chrono::system_clock::time_point time, const std::string& host,
                        const std::string& address, const FleetImage& image,
                        const DeviceReport& report);

// What a journal says of each device, by its latest line: whether that exchange succeeded,
// and with which image. Read a line at a time, it holds one entry a device, whatever the
// journal's length.
class JournalHistory {
public:
    // The journal's next line, without its newline.
    void Read(std::string_view line);
    // The number (from 1) of each line read that is no journal line (one left torn by a crash).
    const std::vector<int>& Torn() const { return m_torn; }

    // Whether the latest line of the device at address (dotted) and port says it succeeded
    // with the image of this sha256.
    bool Upgraded(const std::string& address, uint16_t port, const std::string& sha256) const;
    // The outcome (its JSON name) of the latest line of that device; empty when none names it.
    std::string LatestOutcome(const std::string& address, uint16_t port) const;

private:
    struct Latest {
        std::string sha256;
        std::string outcome;
    };
    std::map<std::pair<std::string, uint16_t>, Latest> m_latest;
    int m_lines = 0;
    std::vector<int> m_torn;
};
