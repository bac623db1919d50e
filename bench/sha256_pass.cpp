// One SHA-256 pass over a file as the command line makes it before an upload: opened as a
// firmware image, read in 4096-byte pieces, each handed to the platform's digest.
//
//   sha256-pass FILE   prints "<bytes> <seconds> <hex digest>"
#include "protocol/firmware_file.h"
#include "protocol/sha256.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: sha256-pass FILE\n", stderr);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    FirmwareFile file;
    std::string cause;
    if (!OpenFirmwareFile(argv[1], &file, &cause)) {
        std::fprintf(stderr, "sha256-pass: %s\n", cause.c_str());
        return 1;
    }
    Sha256 digest;
    char piece[4096];
    unsigned long long total = 0;
    while (total < file.Size()) {
        const size_t count = std::min<size_t>(sizeof piece, file.Size() - total);
        if (!file.ReadAt(total, piece, count, &cause)) {
            std::fprintf(stderr, "sha256-pass: %s\n", cause.c_str());
            return 1;
        }
        digest.Update(piece, count);
        total += count;
    }
    const std::string hex = digest.FinishHex();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (hex.empty()) {
        std::fputs("sha256-pass: the digest failed\n", stderr);
        return 1;
    }
    std::printf("%llu %.4f %s\n", total, seconds, hex.c_str());
    return 0;
}
