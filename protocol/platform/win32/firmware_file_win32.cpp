#include "protocol/firmware_file.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

const char* Unsendable(const struct _stat64& info) {
    return UnsendableFile((info.st_mode & _S_IFMT) == _S_IFREG, info.st_size);
}

} // namespace

bool OpenFirmwareFile(const char* path, FirmwareFile* file, std::string* cause) {
    // The wide C runtime calls reach every file name, also those outside the ANSI code page.
    std::wstring widePath;
    if (!WidenExactly(path, &widePath)) {
        return RefuseFirmwareFile(cause, "the name is not valid UTF-8");
    }
    struct _stat64 info {};
    if (_wstat64(widePath.c_str(), &info) != 0) {
        return RefuseFirmwareFile(cause, std::strerror(errno));
    }
    if (const char* problem = Unsendable(info)) {
        return RefuseFirmwareFile(cause, problem);
    }
    std::FILE* stream = _wfopen(widePath.c_str(), L"rb");
    if (stream == nullptr) {
        return RefuseFirmwareFile(cause, std::strerror(errno));
    }
    if (_fstat64(_fileno(stream), &info) != 0) {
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
