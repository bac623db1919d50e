#include "cli/run_journal.h"

#include "net/host_name.h"
#include "report/journal_line.h"

#include <chrono>

bool RunJournal::Open(const std::string& path, std::string* history, std::string* error) {
    JournalFile file;
    std::string cause;
    if (!file.Open(path, &cause) || (history != nullptr && !file.ReadAll(history, &cause))) {
        *error = path + ": " + cause;
        return false;
    }
    m_journal.emplace(std::move(file), path);
    m_host = ThisHostName();
    return true;
}

bool RunJournal::Keep(const std::string& address, const FleetImage& image,
                      const DeviceReport& report) {
    return !m_journal || m_journal->Append(JournalLine(std::chrono::system_clock::now(), m_host,
                                                       address, image, report));
}

std::string RunJournal::Error() const {
    return m_journal ? m_journal->Error() : std::string();
}
