/*
 * Queues each caller's line under the mutex, then has one caller write the whole queue while the
 * others wait for its result.
 */
#include "fleet/journal.h"

#include <utility>

Journal::Journal(JournalFile file, std::string path)
    : m_file(std::move(file)), m_path(std::move(path)) {}

bool Journal::Append(const std::string& line) {
    std::unique_lock lock(m_mutex);
    m_queued += line;
    m_queued += '\n';
    const uint64_t mine = ++m_lastQueued;
    while (m_lastDone < mine) {
        // Tested only while this line is not yet done, so a line already on disk still returns
        // true after a later batch failed.
        if (!m_error.empty()) {
            return false;
        }
        if (m_writing) {
            m_written.wait(lock);
            continue;
        }
        // This thread writes what is queued, its own line with it; lines queued meanwhile go
        // with the next write.
        m_writing = true;
        const std::string batch = std::exchange(m_queued, {});
        const uint64_t last = m_lastQueued;
        lock.unlock();
        std::string cause;
        const bool written = m_file.Append(batch, &cause);
        lock.lock();
        m_writing = false;
        if (written) {
            m_lastDone = last;
        } else {
            m_error = m_path + ": " + cause;
        }
        m_written.notify_all();
    }
    return true;
}

std::string Journal::Error() const {
    std::lock_guard lock(m_mutex);
    return m_error;
}
