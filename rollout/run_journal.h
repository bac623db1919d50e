// The journal a run keeps with --journal: opened, checked and locked before any device is
// contacted, by the dry run as by the run, and a line for each finished exchange, on disk before
// the device counts as ended.
#pragma once

#include "fleet/journal.h"
#include "fleet/journal_file.h"
#include "fleet/run_types.h"
#include "report/journal_line.h"

#include <optional>
#include <string>

class RunJournal {
public:
    // Opens the journal at path and holds it until this ends; when history is given, reads it
    // into *history. False, with *error naming the journal and the cause, when it cannot be
    // kept: a dry run is refused as the run would be, though it creates and writes nothing.
    bool Open(const std::string& path, JournalUse use, JournalHistory* history, std::string* error);
    bool IsOpen() const { return m_journal.has_value(); }

    // Writes the line of the exchange that ended in report, on disk once this returns true;
    // true when no journal is kept. address: the dotted address the device was reached on.
    bool Record(const std::string& address, const FleetImage& image, const DeviceReport& report);
    // What went wrong with the first line that could not be written; empty while none.
    std::string Error() const;

private:
    std::optional<Journal> m_journal;
    JournalFile m_checked; // a dry run's: held, never written
    std::string m_host;
};
