#include "fleet/journal_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string Because(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

JournalOpening Refuse(JournalRefusal refusal, std::string cause) {
    return {refusal, std::move(cause)};
}

// The byte whose record lock names the run that holds the journal: fcntl's locks tell their
// holder's process id (F_GETLK), flock's, which hold the journal, tell nobody. Far beyond any
// journal's end, where nobody writes.
struct flock HolderByte(short type) {
    struct flock byte {};
    byte.l_type = type;
    byte.l_whence = SEEK_SET;
    byte.l_start = off_t{1} << 62;
    byte.l_len = 1;
    return byte;
}

std::string HeldCause(int fd) {
    struct flock byte = HolderByte(F_WRLCK);
    if (fcntl(fd, F_GETLK, &byte) == 0 && byte.l_type != F_UNLCK) {
        return "is held by another run (pid " + std::to_string(byte.l_pid) +
               "); one run at a time keeps a journal";
    }
    return "is held by another run; one run at a time keeps a journal";
}

// A dry run's journal that does not exist yet: whether the run could create it.
JournalOpening CheckCreatable(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) {
        folder = ".";
    }
    struct stat info {};
    if (stat(folder.c_str(), &info) != 0) {
        return Refuse(JournalRefusal::NoFolder, errno == ENOENT
                                                    ? std::string("its folder does not exist")
                                                    : Because("its folder cannot be examined"));
    }
    if (!S_ISDIR(info.st_mode)) {
        return Refuse(JournalRefusal::NoFolder, "its folder is not a folder");
    }
    // An unnamed file in the folder shows that a named one can be made there, and leaves
    // nothing behind; where the file system has none, the permissions tell.
    const int unnamed = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (unnamed >= 0) {
        close(unnamed);
        return {};
    }
    if ((errno == EOPNOTSUPP || errno == EISDIR) &&
        faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
        return {};
    }
    return Refuse(JournalRefusal::CannotCreate, Because("cannot be created"));
}

bool IsRegular(const struct stat& info) {
    return S_ISREG(info.st_mode);
}

} // namespace

void JournalFile::Close() {
    if (m_handle != -1) {
        close(static_cast<int>(m_handle));
        m_handle = -1;
    }
}

JournalOpening JournalFile::Open(const std::string& path, JournalUse use) {
    Close();
    // What the name leads to is looked at before it is opened, so that a device or a FIFO is
    // never opened; the descriptor is looked at again, in case the name changed meanwhile.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            return Refuse(JournalRefusal::CannotOpen, Because("cannot be opened"));
        }
        // Missing: the run creates it, where its folder would take it.
        if (JournalOpening creatable = CheckCreatable(path);
            !creatable.Opened() || use == JournalUse::DryRun) {
            return creatable;
        }
    } else if (!IsRegular(info)) {
        return Refuse(JournalRefusal::NotRegularFile, "is not a regular file");
    }
    const int create = use == JournalUse::Run ? O_CREAT : 0;
    const int fd =
        open(path.c_str(), O_RDWR | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | create, 0666);
    if (fd < 0) {
        return Refuse(JournalRefusal::CannotOpen, Because("cannot be opened"));
    }
    m_handle = fd;
    if (fstat(fd, &info) != 0 || !IsRegular(info)) {
        Close();
        return Refuse(JournalRefusal::NotRegularFile, "is not a regular file");
    }
    // flock's lock belongs to this opening, so that no other opening takes it, in this process
    // or another; the record lock beside it only names the holder.
    struct flock holder = HolderByte(F_WRLCK);
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        const std::string cause = held ? HeldCause(fd) : Because("cannot be locked");
        Close();
        return Refuse(held ? JournalRefusal::HeldByAnotherRun : JournalRefusal::CannotLock, cause);
    }
    if (fcntl(fd, F_SETLK, &holder) != 0) {
        const bool held = errno == EAGAIN || errno == EACCES;
        const std::string cause = held ? HeldCause(fd) : Because("cannot be locked");
        Close();
        return Refuse(held ? JournalRefusal::HeldByAnotherRun : JournalRefusal::CannotLock, cause);
    }
    return {};
}

bool JournalFile::Append(const std::string& text, std::string* cause) {
    const int fd = static_cast<int>(m_handle);
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        *cause = Because("cannot be examined");
        return false;
    }
    char last = '\n';
    if (info.st_size > 0 && pread(fd, &last, 1, info.st_size - 1) < 0) {
        *cause = Because("cannot be read");
        return false;
    }
    const std::string whole = last != '\n' ? '\n' + text : text;
    for (size_t done = 0; done < whole.size();) {
        const ssize_t wrote = write(fd, whole.data() + done, whole.size() - done);
        if (wrote < 0 && errno == EINTR) {
            continue;
        }
        if (wrote <= 0) {
            *cause = Because("cannot be written");
            return false;
        }
        done += static_cast<size_t>(wrote);
    }
    if (fdatasync(fd) != 0) {
        *cause = Because("cannot be flushed to disk");
        return false;
    }
    return true;
}

bool JournalFile::ReadAt(uint64_t offset, char* buffer, size_t size, size_t* got,
                         std::string* cause) const {
    for (;;) {
        const ssize_t read =
            pread(static_cast<int>(m_handle), buffer, size, static_cast<off_t>(offset));
        if (read >= 0) {
            *got = static_cast<size_t>(read);
            return true;
        }
        if (errno != EINTR) {
            *cause = Because("cannot be read");
            return false;
        }
    }
}
