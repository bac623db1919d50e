/*
 * Reads a journal as it stands for a dry run, and for a real run holds the open one that Keep
 * appends to. Open has to succeed before Keep writes anything.
 */
#include "cli/run_journal.h"

#include "net/host_name.h"
#include "report/journal_line.h"

#include "base/utf8_path.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

bool ReadJournalHistory(const std::string& path, std::string* history, std::string* error) {
    const std::filesystem::path file = PathOfUtf8(path);
    std::error_code failure;
    const std::filesystem::file_status status = std::filesystem::status(file, failure);
    // Tested before failure, because a missing file may set the error code as well, and here it
    // only means an empty history.
    if (status.type() == std::filesystem::file_type::not_found) {
        history->clear();
        return true;
    }
    if (failure) {
        *error = path + ": " + failure.message();
        return false;
    }
    // Keeps out directories and also pipes, where opening could block until a writer comes.
    if (status.type() != std::filesystem::file_type::regular) {
        *error = path + ": not a regular file";
        return false;
    }
    std::ifstream in(file, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    if (!in.is_open() || in.bad()) {
        *error = path + ": cannot be read";
        return false;
    }
    *history = std::move(text);
    return true;
}

bool RunJournal::Open(const std::string& path, std::string* history, std::string* error) {
    JournalFile file;
    std::string cause;
    if (!file.Open(path, &cause) || (history != nullptr && !file.ReadAll(history, &cause))) {
        *error = path + ": " + cause;
        return false;
    }
    // Stored only once the file is open and, if asked for, read; a failed Open leaves m_journal as
    // it was.
    m_journal.emplace(std::move(file), path);
    m_host = ThisHostName();
    return true;
}

bool RunJournal::Keep(const std::string& address, const FleetImage& image,
                      const DeviceReport& report) {
    // Without a journal the test stops here and no line is built. The time is that of this call,
    // while the host name was read once in Open.
    return !m_journal || m_journal->Append(JournalLine(std::chrono::system_clock::now(), m_host,
                                                       address, image, report));
}

std::string RunJournal::Error() const {
    return m_journal ? m_journal->Error() : std::string();
}
