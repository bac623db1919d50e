// Opening a firmware image is the one platform-specific step of the upgrade transfer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct FirmwareFile {
    std::FILE* stream;
    uint32_t size;
};

// Largest image the length field can carry as the devices expect it (a signed 32-bit size).
inline constexpr uint64_t kMaxFirmwareBytes = 0x7FFFFFFF;

// Opens the file at path (UTF-8) for binary reading. False, with nothing left open, when it
// cannot be opened, is not a regular file (a folder, a device, a pipe) or is larger than
// kMaxFirmwareBytes; then *cause (when given) says why, in the system's own words where it has
// them. The caller closes file->stream with fclose.
bool OpenFirmwareFile(const char* path, FirmwareFile* file, std::string* cause = nullptr);

// For the platforms' OpenFirmwareFile: the cause that makes a file with these properties
// unsendable, or nullptr.
const char* UnsendableFile(bool regular, int64_t size);

// Stores cause in *cause when given; false.
bool RefuseFirmwareFile(std::string* cause, const char* text);
