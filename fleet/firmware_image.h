// The firmware file of a run, checked before any device is contacted.
#pragma once

#include "protocol/firmware_file.h"
#include "protocol/sha256.h"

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

// The stderr line that tells which image went out: "SHA-256 HEX  FILE", as sha256sum has it.
void PrintImageDigest(const std::string& path, const std::string& sha256);

// Whether sha256 is the digest the user asked for with --sha256 (empty: none asked, any will
// do); if not, *error names the file and both digests.
bool IsExpectedDigest(const std::string& path, const std::string& sha256,
                      const std::string& expected, std::string* error);
