/*
 * Overwrites, truncates and renames files through POSIX calls, reporting each attempt as Made or
 * Failed.
 */
#include "tests/support/file_changes.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

FileChange MadeIf(bool made) {
    return made ? FileChange::Made : FileChange::Failed;
}

} // namespace

FileChange ChangeOfAnOpenImage() {
    return FileChange::Made;
}

FileChange OverwriteInPlace(const std::string& path) {
    // Opened without O_TRUNC, because the size read next decides how many bytes to write.
    const int fd = open(path.c_str(), O_WRONLY);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0) {
        if (fd >= 0) {
            close(fd);
        }
        return FileChange::Failed;
    }
    const std::vector<char> bytes(static_cast<size_t>(info.st_size), 'X');
    // A short write counts as Failed, as part of the old content would remain.
    const bool written =
        pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size());
    close(fd);
    return MadeIf(written);
}

FileChange CutShort(const std::string& path, uint64_t size) {
    return MadeIf(truncate(path.c_str(), static_cast<off_t>(size)) == 0);
}

// An existing file at newPath is replaced, which the Windows version refuses to do.
FileChange Rename(const std::string& path, const std::string& newPath) {
    return MadeIf(std::rename(path.c_str(), newPath.c_str()) == 0);
}
