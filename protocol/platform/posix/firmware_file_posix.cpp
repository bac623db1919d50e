#include "firmware_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

bool Refuse(std::string* cause, const char* text) {
    if (cause != nullptr) {
        *cause = text;
    }
    return false;
}

// Whether the file is one that can be sent; otherwise the cause.
const char* Unsendable(const struct stat& info) {
    if (!S_ISREG(info.st_mode)) {
        return kNotARegularFile;
    }
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > kMaxFirmwareBytes) {
        return kTooLargeFile;
    }
    return nullptr;
}

} // namespace

bool OpenFirmwareFile(const char* path, FirmwareFile* file, std::string* cause) {
    // Checked before opening too: opening a pipe for reading would block until a writer comes.
    struct stat info {};
    if (stat(path, &info) != 0) {
        return Refuse(cause, std::strerror(errno));
    }
    if (const char* problem = Unsendable(info)) {
        return Refuse(cause, problem);
    }
    std::FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) {
        return Refuse(cause, std::strerror(errno));
    }
    // The opened file is what gets sent, even if the name was replaced meanwhile.
    if (fstat(fileno(stream), &info) != 0) {
        const int error = errno;
        std::fclose(stream);
        return Refuse(cause, std::strerror(error));
    }
    if (const char* problem = Unsendable(info)) {
        std::fclose(stream);
        return Refuse(cause, problem);
    }
    *file = FirmwareFile{stream, static_cast<uint32_t>(info.st_size)};
    return true;
}
