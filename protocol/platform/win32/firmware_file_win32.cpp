#include "firmware_file.h"
#include "utf16.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

bool Refuse(std::string* cause, const char* text) {
    if (cause != nullptr) {
        *cause = text;
    }
    return false;
}

// Whether the file is one that can be sent; otherwise the cause.
const char* Unsendable(const struct _stat64& info) {
    if ((info.st_mode & _S_IFMT) != _S_IFREG) {
        return kNotARegularFile;
    }
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > kMaxFirmwareBytes) {
        return kTooLargeFile;
    }
    return nullptr;
}

} // namespace

bool OpenFirmwareFile(const char* path, FirmwareFile* file, std::string* cause) {
    // The wide C runtime calls reach every file name, also those outside the ANSI code page.
    std::wstring widePath;
    if (!WidenExactly(path, &widePath)) {
        return Refuse(cause, "the name is not valid UTF-8");
    }
    struct _stat64 info {};
    if (_wstat64(widePath.c_str(), &info) != 0) {
        return Refuse(cause, std::strerror(errno));
    }
    if (const char* problem = Unsendable(info)) {
        return Refuse(cause, problem);
    }
    std::FILE* stream = _wfopen(widePath.c_str(), L"rb");
    if (stream == nullptr) {
        return Refuse(cause, std::strerror(errno));
    }
    if (_fstat64(_fileno(stream), &info) != 0) {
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
