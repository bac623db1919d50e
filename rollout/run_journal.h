// The journal a run keeps with --journal: opened, checked and locked before any device is
// contacted, by the dry run as by the run; a line as each exchange starts, on disk before its
// connection is made, and one as it ends, on disk before the device counts as ended.
#pragma once

#include "fleet/journal.h"
#include "fleet/journal_file.h"
#include "fleet/run_types.h"
#include "report/journal_line.h"

#include <cstdint>
#include <optional>
#include <string>

class RunJournal {
public:
    // Opens the journal at path and holds it until this ends; when history is given, reads it
    // into *history. False, with *error naming the journal and the cause, when it cannot be
    // kept: a dry run is refused as the run would be, though it creates and writes nothing.
    // run: what every line names beside its device.
    bool Open(const std::string& path, JournalUse use, const JournalRun& run,
              JournalHistory* history, std::string* error);
    bool IsOpen() const { return m_journal.has_value(); }

    // Each true once the line is on disk, and when no journal is kept. address: the dotted
    // address the device is reached on.
    // The line of an exchange about to start; attempt counted from 1.
    bool Started(const std::string& address, uint16_t port, const FleetImage& image, int attempt);
    // The line of the exchange that ended in report; detail: the cause its report gives.
    bool Record(const std::string& address, const FleetImage& image, const DeviceReport& report,
                const std::string& detail);
    // What went wrong with the first line that could not be written; empty while none.
    std::string Error() const;

private:
    std::optional<Journal> m_journal;
    JournalFile m_checked; // a dry run's: held, never written
    JournalRun m_run;
};
