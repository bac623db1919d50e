#include "firmware_file.h"
#include "utf16.h"

#include <windows.h>

#include <string>
#include <sys/stat.h>

namespace {

bool IsSendable(const struct _stat64& info) {
    return (info.st_mode & _S_IFMT) == _S_IFREG && info.st_size >= 0 &&
           static_cast<uint64_t>(info.st_size) <= kMaxFirmwareBytes;
}

} // namespace

bool OpenFirmwareFile(const char* path, FirmwareFile* file) {
    // The wide C runtime calls reach every file name, also those outside the ANSI code page.
    std::wstring widePath;
    struct _stat64 info {};
    if (!WidenExactly(path, &widePath) || _wstat64(widePath.c_str(), &info) != 0 ||
        !IsSendable(info)) {
        return false;
    }
    std::FILE* stream = _wfopen(widePath.c_str(), L"rb");
    if (stream == nullptr) {
        return false;
    }
    if (_fstat64(_fileno(stream), &info) != 0 || !IsSendable(info)) {
        std::fclose(stream);
        return false;
    }
    *file = FirmwareFile{stream, static_cast<uint32_t>(info.st_size)};
    return true;
}
