/*
 * Appends text to a journal that several openings may share, and reads it back whole. Open leaves
 * the descriptor in m_handle, which Append and ReadAll need. Each of them holds the exclusive lock
 * until it returns, so that a reader never meets another opening's append half done. Append
 * succeeds only once the data is flushed.
 */
#include "fleet/journal_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Reads errno, so it must run before any other call that could change it, such as the close in
// Close.
bool Fail(std::string* cause, const char* what) {
    *cause = std::string(what) + ": " + std::strerror(errno);
    return false;
}

// The file's advisory lock, held while it lives. flock, not fcntl: its lock belongs to the
// open file, so that closing another descriptor of the same file does not drop it.
class Locked {
public:
    explicit Locked(int fd) : m_fd(fd) {
        int result = 0;
        // Waits until another holder lets go; a signal only interrupts the wait, which then starts
        // again.
        do {
            result = flock(fd, LOCK_EX);
        } while (result != 0 && errno == EINTR);
        m_held = result == 0;
    }
    ~Locked() {
        // After a failed flock nothing is called here, so that its errno is still there for Fail
        // when a temporary Locked is already gone.
        if (m_held) {
            flock(m_fd, LOCK_UN);
        }
    }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

    bool Held() const { return m_held; }

private:
    int m_fd;
    bool m_held = false;
};

bool EndsTorn(int fd, bool* torn, std::string* cause) {
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return Fail(cause, "cannot be examined");
    }
    // An empty file keeps this newline and so does not count as torn.
    char last = '\n';
    if (info.st_size > 0 && pread(fd, &last, 1, info.st_size - 1) < 0) {
        return Fail(cause, "cannot be read");
    }
    *torn = last != '\n';
    return true;
}

bool WriteAll(int fd, const std::string& text, std::string* cause) {
    // write may take only a part: if 60 of 100 bytes go out, the next round starts at byte 60 with
    // 40 left.
    for (size_t done = 0; done < text.size();) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            return Fail(cause, "cannot be written");
        }
        done += static_cast<size_t>(wrote);
    }
    return true;
}

} // namespace

void JournalFile::Close() {
    if (m_handle != -1) {
        close(static_cast<int>(m_handle));
        m_handle = -1;
    }
}

bool JournalFile::Open(const std::string& path, std::string* cause) {
    Close();
    const int fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return Fail(cause, "cannot be opened");
    }
    m_handle = fd;
    // The temporary gives the lock up as soon as the condition is evaluated: this only finds out
    // whether the file can be locked at all.
    if (!Locked(fd).Held()) {
        Fail(cause, "cannot be locked");
        Close();
        return false;
    }
    return true;
}

bool JournalFile::Append(const std::string& text, std::string* cause) {
    const int fd = static_cast<int>(m_handle);
    const Locked lock(fd);
    if (!lock.Held()) {
        return Fail(cause, "cannot be locked");
    }
    bool torn = false;
    // If the file ends in B without a newline, appending C writes a newline first, so that C
    // starts its own line. Checking and writing under one lock keeps another opening from
    // appending in between.
    if (!EndsTorn(fd, &torn, cause) || !WriteAll(fd, torn ? '\n' + text : text, cause)) {
        return false;
    }
    if (fdatasync(fd) != 0) {
        return Fail(cause, "cannot be flushed to disk");
    }
    return true;
}

bool JournalFile::ReadAll(std::string* text, std::string* cause) const {
    const int fd = static_cast<int>(m_handle);
    const Locked lock(fd);
    if (!lock.Held()) {
        return Fail(cause, "cannot be locked");
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        return Fail(cause, "cannot be examined");
    }
    // No further than its size, so that a device file (/dev/full) reads as empty.
    text->assign(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < text->size()) {
        const ssize_t got =
            pread(fd, text->data() + done, text->size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Fail(cause, "cannot be read");
        }
        // The file got shorter after fstat; the resize below drops the zero bytes that were not
        // filled.
        if (got == 0) {
            break;
        }
        done += static_cast<size_t>(got);
    }
    text->resize(done);
    return true;
}
