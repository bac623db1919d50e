// SHA-256, so the simulated device can log a digest of each image it receives without
// keeping the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class Sha256 {
public:
    Sha256();
    void Update(const void* data, size_t size);
    // Lower-case hex digest; the object is spent afterwards.
    std::string FinishHex();

private:
    void Compress(const unsigned char* block);

    uint32_t m_state[8];
    unsigned char m_block[64];
    size_t m_blockUsed = 0;
    uint64_t m_totalBytes = 0;
};
