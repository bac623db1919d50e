// One SHA-256 pass over a file as the command line makes it before an upload: opened as a
// firmware image, read in 4096-byte pieces, each handed to the platform's digest.
//
//   sha256-pass FILE   prints "<bytes> <seconds> <hex digest>"
#include "protocol/firmware_file.h"
#include "protocol/sha256.h"

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: sha256-pass FILE\n", stderr);
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    FirmwareFile file{};
    if (!OpenFirmwareFile(argv[1], &file)) {
        std::perror("sha256-pass: open");
        return 1;
    }
    Sha256 digest;
    char piece[4096];
    unsigned long long total = 0;
    for (size_t got; (got = std::fread(piece, 1, sizeof piece, file.stream)) > 0;) {
        digest.Update(piece, got);
        total += got;
    }
    std::fclose(file.stream);
    const std::string hex = digest.FinishHex();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (hex.empty() || total != file.size) {
        std::fputs("sha256-pass: the digest failed or the file changed\n", stderr);
        return 1;
    }
    std::printf("%llu %.4f %s\n", total, seconds, hex.c_str());
    return 0;
}
