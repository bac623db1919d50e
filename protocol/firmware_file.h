// A firmware image opened for sending: the one platform-specific step of the upgrade transfer.
//
// The image is read at offsets through the handle opened once, never through its name again,
// so what goes out is the file that was opened (and checked), even if its name is replaced
// meanwhile. On Windows the handle shares reading only: another program cannot write to the
// file or rename it while it is open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Largest image the length field can carry as the devices expect it (a signed 32-bit size).
inline constexpr uint64_t kMaxFirmwareBytes = 0x7FFFFFFF;

class FirmwareFile {
public:
    FirmwareFile() = default;
    ~FirmwareFile();
    FirmwareFile(FirmwareFile&& other) noexcept;
    FirmwareFile& operator=(FirmwareFile&& other) noexcept;
    FirmwareFile(const FirmwareFile&) = delete;
    FirmwareFile& operator=(const FirmwareFile&) = delete;

    // The size the file had when it was opened: what the header announces.
    uint32_t Size() const { return m_size; }

    // Reads exactly count bytes at offset. False when the file cannot be read or ends first;
    // then *cause (when given) says which. Safe from several threads at once: the reads share
    // no file position.
    bool ReadAt(uint64_t offset, char* buffer, size_t count, std::string* cause = nullptr) const;

    // Whether the file's size is no longer the one it was opened with (or cannot be told).
    bool SizeChanged() const;

private:
    friend bool OpenFirmwareFile(const char* path, FirmwareFile* file, std::string* cause);
    // The platform's handle (a descriptor, or a HANDLE) in an integer wide enough for either;
    // -1, which is no handle on both, when nothing is open.
    FirmwareFile(intptr_t handle, uint32_t size) : m_handle(handle), m_size(size) {}
    void Close();

    intptr_t m_handle = -1;
    uint32_t m_size = 0;
};

// Opens the file at path (UTF-8) for binary reading. False, with *file left as it was, when it
// cannot be opened, is not a regular file (a folder, a device, a pipe) or is larger than
// kMaxFirmwareBytes; then *cause (when given) says why, in the system's own words where it has
// them.
bool OpenFirmwareFile(const char* path, FirmwareFile* file, std::string* cause = nullptr);

// For the platforms' OpenFirmwareFile: the cause that makes a file with these properties
// unsendable, or nullptr.
const char* UnsendableFile(bool regular, int64_t size);

// Stores cause in *cause when given; false.
bool RefuseFirmwareFile(std::string* cause, const char* text);
