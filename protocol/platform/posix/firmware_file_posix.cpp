#include "protocol/firmware_file.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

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
    std::FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) {
        return RefuseFirmwareFile(cause, std::strerror(errno));
    }
    // The opened file is what gets sent, even if the name was replaced meanwhile.
    if (fstat(fileno(stream), &info) != 0) {
        const int error = errno;
        std::fclose(stream);
        return RefuseFirmwareFile(cause, std::strerror(error));
    }
    if (const char* problem = Unsendable(info)) {
        std::fclose(stream);
        return RefuseFirmwareFile(cause, problem);
    }
    *file = FirmwareFile{stream, static_cast<uint32_t>(info.st_size)};
    return true;
}
