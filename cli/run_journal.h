// The journal a run keeps with --journal: opened before any device is contacted, and a line
// for each finished exchange, on disk before the device counts as ended.
#pragma once

#include "fleet/fleet.h"
#include "fleet/journal.h"
#include "report/fleet_report.h"

#include <optional>
#include <string>

// For a dry run: the journal at path as it is now, read without writing or creating it; empty
// when there is none yet. False, with *error naming the journal and the cause, when it exists
// but cannot be read.
bool ReadJournalHistory(const std::string& path, std::string* history, std::string* error);

class RunJournal {
public:
    // Opens the journal at path and, when history is given, reads it. False, with *error
    // naming the journal and the cause, when it cannot be opened, locked or read.
    bool Open(const std::string& path, std::string* history, std::string* error);
    bool IsOpen() const { return m_journal.has_value(); }

    // The line of the exchange that ended in report, on disk once this returns true; true when
    // no journal is kept. address: the dotted address the device was reached on.
    bool Keep(const std::string& address, const FleetImage& image, const DeviceReport& report);
    // What went wrong with the first line that could not be kept; empty while none.
    std::string Error() const;

private:
    std::optional<Journal> m_journal;
    std::string m_host;
};
