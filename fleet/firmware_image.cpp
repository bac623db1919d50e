/*
 * Opens a firmware file, turns down what cannot be sent and digests the rest through the handle
 * that CheckedImage keeps. CheckImage calls OpenImage and then ImageDigest, whose empty result is
 * its sign of failure; *error joins the path and the cause.
 */
#include "fleet/firmware_image.h"

#include "protocol/sha256.h"

#include <algorithm>
#include <cctype>

bool OpenImage(const std::string& path, FirmwareFile* file, std::string* error) {
    std::string cause;
    if (!OpenFirmwareFile(path.c_str(), file, &cause)) {
        *error = path + ": " + cause;
        return false;
    }
    if (file->Size() == 0) {
        *error = path + ": the firmware file is empty";
        return false;
    }
    // A file that cannot be read at all is told before a device has been sent its header.
    char first[4096];
    // The count is capped by the size, so a file of 100 bytes is asked for 100 and not 4096.
    if (!file->ReadAt(0, first, std::min<size_t>(file->Size(), sizeof first), &cause)) {
        *error = path + ": " + cause;
        return false;
    }
    return true;
}

std::string ImageDigest(const FirmwareFile& file, std::string* cause) {
    Sha256 sha;
    char buffer[4096];
    for (uint64_t offset = 0; offset < file.Size();) {
        // 10000 bytes are read as 4096, 4096 and 1808. The minimum is taken in 64 bits before the
        // cast, so a large size is not cut where size_t is narrower.
        const size_t count =
            static_cast<size_t>(std::min<uint64_t>(file.Size() - offset, sizeof buffer));
        if (!file.ReadAt(offset, buffer, count, cause)) {
            return {};
        }
        sha.Update(buffer, count);
        offset += count;
    }
    std::string hex = sha.FinishHex();
    if (hex.empty()) {
        *cause = "the system's SHA-256 failed";
    }
    return hex;
}

bool CheckImage(const std::string& path, CheckedImage* image, std::string* error) {
    image->path = path;
    if (!OpenImage(path, &image->file, error)) {
        return false;
    }
    std::string cause;
    image->sha256 = ImageDigest(image->file, &cause);
    if (image->sha256.empty()) {
        *error = path + ": " + cause;
        return false;
    }
    return true;
}

bool IsSha256Text(const std::string& text) {
    // The cast matters: isxdigit is undefined for a negative char.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) != 0;
           });
}

bool IsExpectedDigest(const std::string& path, const std::string& sha256,
                      const std::string& expected, std::string* error) {
    std::string wanted = expected;
    std::transform(wanted.begin(), wanted.end(), wanted.begin(), [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    });
    // Only the expected text is lowered, so sha256 must already be lower case, as ImageDigest
    // returns it.
    if (wanted.empty() || sha256 == wanted) {
        return true;
    }
    *error = path + ": its SHA-256 is " + sha256 + ", not " + wanted;
    return false;
}
