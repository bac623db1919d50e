/*
 * Gives FirmwareFile its Linux form, a descriptor. OpenFirmwareFile tests the path, opens it and
 * tests the descriptor again before *file takes it over. From then on ReadAt and SizeChanged go by
 * the descriptor alone, until Close gives it back.
 */
#include "protocol/firmware_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* Unsendable(const struct stat& info) {
    return UnsendableFile(S_ISREG(info.st_mode), info.st_size);
}

} // namespace

bool OpenFirmwareFile(const char* path, FirmwareFile* file, std::string* cause) {
    // Checked before opening too: opening a pipe for reading would block until a writer comes.
    struct stat info {};
    if (stat(path, &info) != 0) {
        return RefuseFirmwareFile(cause, std::strerror(errno));
    }
    if (const char* problem = Unsendable(info)) {
        return RefuseFirmwareFile(cause, problem);
    }
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return RefuseFirmwareFile(cause, std::strerror(errno));
    }
    // The opened file is what gets sent, even if the name was replaced meanwhile.
    const char* problem = fstat(fd, &info) != 0 ? std::strerror(errno) : Unsendable(info);
    if (problem != nullptr) {
        // The cause was put into words before this call, which may set errno itself.
        close(fd);
        return RefuseFirmwareFile(cause, problem);
    }
    *file = FirmwareFile(fd, static_cast<uint32_t>(info.st_size));
    return true;
}

void FirmwareFile::Close() {
    if (m_handle >= 0) {
        close(static_cast<int>(m_handle));
        // Keeps a second Close from closing a number the system may have given to another file
        // since.
        m_handle = -1;
    }
}

bool FirmwareFile::ReadAt(uint64_t offset, char* buffer, size_t count, std::string* cause) const {
    // pread may deliver less than asked, so the loop goes on behind what came: if 1000 of 4096
    // bytes arrive at offset 8192, the next pass asks for 3096 at 9192.
    while (count > 0) {
        const ssize_t got =
            pread(static_cast<int>(m_handle), buffer, count, static_cast<off_t>(offset));
        // A signal came before any data did; nothing has moved, so the same read is repeated.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const std::string problem =
                std::string("reading the file failed: ") + std::strerror(errno);
            return RefuseFirmwareFile(cause, problem.c_str());
        }
        // Zero is the end of the file, not an error, so errno has no cause to offer here.
        if (got == 0) {
            return RefuseFirmwareFile(cause, "the file became shorter while it was read");
        }
        buffer += got;
        count -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

bool FirmwareFile::SizeChanged() const {
    struct stat info {};
    return fstat(static_cast<int>(m_handle), &info) != 0 || info.st_size != m_size;
}
