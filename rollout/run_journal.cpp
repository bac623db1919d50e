/*
 * Opens a run's journal and appends a line before and after each exchange. Open comes first: while
 * m_journal is empty, Started and Record write nothing and return true.
 */
#include "rollout/run_journal.h"

#include <chrono>
#include <string_view>

bool RunJournal::Open(const std::string& path, JournalUse use, const JournalRun& run,
                      JournalHistory* history, std::string* error) {
    JournalFile file;
    const JournalOpening opening = file.Open(path, use);
    std::string cause = opening.cause;
    // The opening can succeed with no file open; there is no history to read then, and that is no
    // failure.
    const bool read =
        opening.Opened() &&
        (history == nullptr || !file.IsOpen() ||
         file.ReadLines([history](std::string_view line) { history->Read(line); }, &cause));
    if (!read) {
        *error = path + ": " + cause;
        return false;
    }
    // A dry run leaves m_journal empty, so nothing can be appended, while m_checked holds the file
    // as long as this object lives.
    if (use == JournalUse::DryRun) {
        m_checked = std::move(file);
        return true;
    }
    m_journal.emplace(std::move(file), path);
    m_run = run;
    return true;
}

bool RunJournal::Started(const std::string& address, uint16_t port, const FleetImage& image,
                         int attempt) {
    return !m_journal ||
           m_journal->Append(StartedJournalLine(std::chrono::system_clock::now(), m_run, address,
                                                port, image, attempt));
}

bool RunJournal::Record(const std::string& address, const FleetImage& image,
                        const DeviceReport& report, const std::string& detail) {
    return !m_journal || m_journal->Append(JournalLine(std::chrono::system_clock::now(), m_run,
                                                       address, image, report, detail));
}

std::string RunJournal::Error() const {
    return m_journal ? m_journal->Error() : std::string();
}
