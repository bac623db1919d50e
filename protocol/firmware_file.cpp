/*
 * Holds the parts of FirmwareFile that need no system call: moving the handle from one owner to
 * another, which leaves the source empty, and the size and type rule that the platforms'
 * OpenFirmwareFile share.
 */
#include "protocol/firmware_file.h"

#include <utility>

FirmwareFile::~FirmwareFile() {
    Close();
}

FirmwareFile::FirmwareFile(FirmwareFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_size(std::exchange(other.m_size, 0)) {}

FirmwareFile& FirmwareFile::operator=(FirmwareFile&& other) noexcept {
    // A self-move would otherwise close the very handle it is meant to keep.
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, -1);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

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
