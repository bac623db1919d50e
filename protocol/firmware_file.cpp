#include "protocol/firmware_file.h"

const char* UnsendableFile(bool regular, int64_t size) {
    if (!regular) {
        return "not a regular file";
    }
    if (size < 0 || static_cast<uint64_t>(size) > kMaxFirmwareBytes) {
        return "2 GiB or larger, more than a device takes";
    }
    return nullptr;
}

bool RefuseFirmwareFile(std::string* cause, const char* text) {
    if (cause != nullptr) {
        *cause = text;
    }
    return false;
}
