// SHA-256 over data that arrives in pieces, from the platform's crypto library, so that an
// image can be digested as it streams past without being kept whole.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Update(const void* data, size_t size);
    // Lower-case hex digest of everything given to Update; the object is spent afterwards.
    // Empty when the platform's library failed at any step, so a failure never passes for
    // a digest.
    std::string FinishHex();

private:
    static constexpr size_t kDigestBytes = 32;
    // The digest's bytes; false when the platform's library failed at any step.
    bool Finish(unsigned char* digest);

    struct State;
    std::unique_ptr<State> m_state;
};
