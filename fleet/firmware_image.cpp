#include "fleet/firmware_image.h"

#include "protocol/sha256.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

bool OpenImage(const std::string& path, FirmwareFile* file, std::string* error) {
    std::string cause;
    if (!OpenFirmwareFile(path.c_str(), file, &cause)) {
        *error = path + ": " + cause;
        return false;
    }
    return true;
}

std::string FinishImageDigest(std::FILE* stream, uint64_t expected, Sha256& sha,
                              std::string* cause) {
    char buffer[4096];
    while (expected > 0) {
        const size_t wanted = static_cast<size_t>(std::min<uint64_t>(expected, sizeof buffer));
        const size_t got = std::fread(buffer, 1, wanted, stream);
        if (got != wanted) {
            *cause = std::ferror(stream) ? std::string("cannot be read: ") + std::strerror(errno)
                                         : "the file became shorter while it was read";
            return {};
        }
        sha.Update(buffer, got);
        expected -= got;
    }
    std::string hex = sha.FinishHex();
    if (hex.empty()) {
        *cause = "the system's SHA-256 failed";
    }
    return hex;
}

bool CheckImage(const std::string& path, uint32_t* size, std::string* sha256, std::string* error) {
    FirmwareFile file{};
    if (!OpenImage(path, &file, error)) {
        return false;
    }
    Sha256 sha;
    std::string cause;
    *sha256 = FinishImageDigest(file.stream, file.size, sha, &cause);
    std::fclose(file.stream);
    if (sha256->empty()) {
        *error = path + ": " + cause;
        return false;
    }
    *size = file.size;
    return true;
}

bool IsSha256Text(const std::string& text) {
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
    if (wanted.empty() || sha256 == wanted) {
        return true;
    }
    *error = path + ": its SHA-256 is " + sha256 + ", not " + wanted;
    return false;
}

void PrintImageDigest(const std::string& path, const std::string& sha256) {
    std::fprintf(stderr, "SHA-256 %s  %s\n", sha256.c_str(), path.c_str());
}
