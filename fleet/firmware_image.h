// The firmware file of a run, checked before any device is contacted.
#pragma once

#include "protocol/firmware_file.h"

#include <string>

// Opens the file at path (UTF-8) as the upgrade sends it, and reads its first piece. False,
// with *error naming the file and the cause, when it cannot be sent: also when it is empty,
// which no device is to be sent, or its first read fails.
bool OpenImage(const std::string& path, FirmwareFile* file, std::string* error);

// The lower-case hex SHA-256 of the whole opened file. Empty, with *cause, when the file could
// not be read, ended early, or the platform's library failed.
std::string ImageDigest(const FirmwareFile& file, std::string* cause);

// The image of a run: the file opened once, before any device is contacted, and the digest of
// its bytes as read through that handle. Every device is sent the bytes read through the same
// handle, and gets the whole image only when they have this digest.
struct CheckedImage {
    std::string path; // UTF-8, as the user named it
    FirmwareFile file;
    std::string sha256;
    // The fingerprint of the trusted key whose signature of sha256 was checked; "" when the run
    // asks for no signature.
    std::string signedBy;
};

// Opens the file and digests it in one pass. False with *error naming the file and the cause.
bool CheckImage(const std::string& path, CheckedImage* image, std::string* error);

// 64 hexadecimal digits, in either case.
bool IsSha256Text(const std::string& text);

// Whether sha256 is the digest the user asked for with --sha256 (empty: none asked, any will
// do); if not, *error names the file and both digests.
bool IsExpectedDigest(const std::string& path, const std::string& sha256,
                      const std::string& expected, std::string* error);
