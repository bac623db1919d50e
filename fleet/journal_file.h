// A rollout's journal file on disk, held by one run for the whole run: opened, checked and
// locked before any device is contacted, text appended whole, each append flushed to disk
// before it returns, so that a line that was reported is never lost and no second run on the
// same journal upgrades the same devices beside it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// How a run uses its journal: a run creates it when missing and appends to it; a dry run opens
// an existing one for appending and locks it as the run would, but creates and writes nothing
// (for a missing one it checks that its folder would take it).
enum class JournalUse { Run, DryRun };

// Why a journal cannot be kept, found before the first connection.
enum class JournalRefusal {
    None,
    NoFolder,       // its folder does not exist, or is no folder
    NotRegularFile, // a folder, a device (/dev/full), a FIFO, ...
    CannotCreate,   // missing, and its folder takes no new file
    CannotOpen,     // it does not open for appending
    HeldByAnotherRun,
    CannotLock,
};

struct JournalOpening {
    JournalRefusal refusal = JournalRefusal::None;
    std::string cause; // for "JOURNAL: cause", e.g. "is not a regular file"

    bool Opened() const { return refusal == JournalRefusal::None; }
};

class JournalFile {
public:
    // Lines longer than this are no journal line: skipped unread, so that reading stays
    // within a bounded buffer whatever the file holds.
    static constexpr size_t kLongestLine = 1 << 20;

    JournalFile() = default;
    ~JournalFile();
    JournalFile(JournalFile&& other) noexcept;
    JournalFile& operator=(JournalFile&& other) noexcept;
    JournalFile(const JournalFile&) = delete;
    JournalFile& operator=(const JournalFile&) = delete;

    // Opens path (UTF-8) for appending and reading and locks it until this closes; another run
    // holding it is named by its process id where the platform tells it. A dry run's opening of
    // a journal that does not exist yet holds nothing: IsOpen is false then.
    JournalOpening Open(const std::string& path, JournalUse use);
    bool IsOpen() const { return m_handle != -1; }

    // text (whole lines) in one write, after a newline when the file's last line is torn (it
    // does not end with one), then flushed to disk. False with *cause.
    bool Append(const std::string& text, std::string* cause);

    // Each line of the file in order, without its newline, through a buffer of bounded size;
    // a line longer than kLongestLine is given as empty. False with *cause.
    bool ReadLines(const std::function<void(std::string_view line)>& take,
                   std::string* cause) const;

private:
    // The next at most size bytes from offset into buffer; *got 0 at the end. False with *cause.
    bool ReadAt(uint64_t offset, char* buffer, size_t size, size_t* got, std::string* cause) const;
    void Close();

    intptr_t m_handle = -1; // the platform's file handle; -1 none
    intptr_t m_holder = -1; // Windows: the handle of the note that names this run as the holder
};
