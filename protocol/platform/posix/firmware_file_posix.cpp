#include "firmware_file.h"

#include <sys/stat.h>

bool OpenFirmwareFile(const char* path, FirmwareFile* file) {
    // Checked before opening too: opening a pipe for reading would block until a writer comes.
    struct stat info {};
    if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    std::FILE* stream = std::fopen(path, "rb");
    if (stream == nullptr) {
        return false;
    }
    // The opened file is what gets sent, even if the name was replaced meanwhile.
    if (fstat(fileno(stream), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0 ||
        static_cast<uint64_t>(info.st_size) > kMaxFirmwareBytes) {
        std::fclose(stream);
        return false;
    }
    *file = FirmwareFile{stream, static_cast<uint32_t>(info.st_size)};
    return true;
}
