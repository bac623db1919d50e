// The journal of a run: each finished exchange's line appended to the journal file and on disk
// before the device counts as ended. Lines that several workers finish at once share one write
// and one flush (a group commit, as databases make them), so that the flush, which takes as
// long as several devices' exchanges, is not paid once per device.
#pragma once

#include "fleet/journal_file.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

class Journal {
public:
    // file: opened; path: as the user named it, for the messages.
    Journal(JournalFile file, std::string path);

    // Appends line (one line, without its newline) and returns once it is on disk, from any
    // thread. False when it could not be written or flushed, or an earlier append failed: then
    // nothing more is written, and Error says what happened.
    bool Append(const std::string& line);
    // "JOURNAL: cause" of the first failure; empty while there was none.
    std::string Error() const;

private:
    JournalFile m_file;
    const std::string m_path;

    mutable std::mutex m_mutex;
    // Guarded by m_mutex:
    std::condition_variable m_written;
    std::string m_queued;      // lines waiting for the next write
    uint64_t m_lastQueued = 0; // lines are numbered from 1 as they are queued
    uint64_t m_lastDone = 0;   // every line up to this one is on disk
    bool m_writing = false;    // one thread writes the queued lines while the others wait
    std::string m_error;
};
