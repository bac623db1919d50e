// A rollout's journal file on disk, shared by every run that names it: text appended whole
// under a blocking advisory lock, each append flushed to disk before it returns, so that two
// runs appending at once never mix their lines and a line that was reported is never lost.
#pragma once

#include <cstdint>
#include <string>

class JournalFile {
public:
    JournalFile() = default;
    ~JournalFile();
    JournalFile(JournalFile&& other) noexcept;
    JournalFile& operator=(JournalFile&& other) noexcept;
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Opens path (UTF-8) for appending and reading, creating it when missing, and takes its
    // lock once, so that a file that cannot be written or locked is found before a run begins.
    // False with *cause.
    bool Open(const std::string& path, std::string* cause);

    // Under the lock: text (whole lines) in one write, after a newline when the file's last
    // line is torn (it does not end with one), then flushed to disk. False with *cause.
    bool Append(const std::string& text, std::string* cause);

    // The whole file as it is, read under the lock. False with *cause.
    bool ReadAll(std::string* text, std::string* cause) const;

private:
    void Close();

    intptr_t m_handle = -1; // the platform's file handle; -1 none
};
