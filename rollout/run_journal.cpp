#include "rollout/run_journal.h"

#include "net/host_name.h"

#include <chrono>
#include <string_view>

bool RunJournal::Open(const std::string& path, JournalUse use, JournalHistory* history,
                      std::string* error) {
    JournalFile file;
    const JournalOpening opening = file.Open(path, use);
    std::string cause = opening.cause;
    const bool read =
        opening.Opened() &&
        (history == nullptr || !file.IsOpen() ||
         file.ReadLines([history](std::string_view line) { history->Read(line); }, &cause));
    if (!read) {
        *error = path + ": " + cause;
        return false;
    }
    if (use == JournalUse::DryRun) {
        m_checked = std::move(file);
        return true;
    }
    m_journal.emplace(std::move(file), path);
    m_host = ThisHostName();
    return true;
}

bool RunJournal::Record(const std::string& address, const FleetImage& image,
                        const DeviceReport& report) {
    return !m_journal || m_journal->Append(JournalLine(std::chrono::system_clock::now(), m_host,
                                                       address, image, report));
}

std::string RunJournal::Error() const {
    return m_journal ? m_journal->Error() : std::string();
}
