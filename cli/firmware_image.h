// The firmware file of a run, checked before any device is contacted.
#pragma once

#include "firmware_file.h"
#include "sha256.h"

#include <cstdint>
#include <string>

// Opens the file at path (UTF-8) as the upgrade sends it. False, with *error naming the file
// and the cause, when it cannot be sent.
bool OpenImage(const std::string& path, FirmwareFile* file, std::string* error);

// Reads the rest of the stream into sha, which holds what came before; expected is how many
// bytes must still come. The lower-case hex SHA-256, or empty with *cause when the file could
// not be read, ended early, or the platform's library failed.
std::string FinishImageDigest(std::FILE* stream, uint64_t expected, Sha256& sha,
                              std::string* cause);

// Opens and checks the file and digests it in one pass, leaving nothing open: its size and
// SHA-256. False with *error naming the file and the cause.
bool CheckImage(const std::string& path, uint32_t* size, std::string* sha256, std::string* error);

// 64 hexadecimal digits, in either case.
bool IsSha256Text(const std::string& text);

// text in lower case, for comparing digests.
std::string LowerHex(std::string text);
