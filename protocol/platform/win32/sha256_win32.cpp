/*
 * Computes SHA-256 with Windows' CNG functions. The constructor opens the provider, asks how much
 * memory a hash object takes and creates the hash in that memory; failed is cleared only once all
 * three steps worked. Update and Finish go by this flag, so a failure anywhere comes out as false
 * from Finish.
 */
#include "protocol/sha256.h"

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>
#include <vector>

struct Sha256::State {
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    BCRYPT_HASH_HANDLE hash = nullptr;
    // Windows 7 wants the caller to provide the hash object's memory.
    std::vector<UCHAR> object;
    bool failed = true;
};

namespace {

bool Succeeded(NTSTATUS status) {
    // Errors and warnings have the top bit set, which makes them negative as a signed number.
    return status >= 0;
}

} // namespace

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    State& state = *m_state;
    DWORD objectBytes = 0;
    ULONG written = 0;
    if (!Succeeded(
            BCryptOpenAlgorithmProvider(&state.algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) {
        // The destructor releases each handle that is not null, so none may remain from a failed
        // call.
        state.algorithm = nullptr;
        return;
    }
    if (!Succeeded(BCryptGetProperty(state.algorithm, BCRYPT_OBJECT_LENGTH,
                                     reinterpret_cast<PUCHAR>(&objectBytes), sizeof objectBytes,
                                     &written, 0))) {
        return;
    }
    state.object.resize(objectBytes);
    if (!Succeeded(BCryptCreateHash(state.algorithm, &state.hash, state.object.data(), objectBytes,
                                    nullptr, 0, 0))) {
        state.hash = nullptr;
        return;
    }
    state.failed = false;
}

Sha256::~Sha256() {
    // The hash goes before its provider, and before the vector holding its memory, which is freed
    // with m_state after this body.
    if (m_state->hash != nullptr) {
        BCryptDestroyHash(m_state->hash);
    }
    if (m_state->algorithm != nullptr) {
        BCryptCloseAlgorithmProvider(m_state->algorithm, 0);
    }
}

void Sha256::Update(const void* data, size_t size) {
    // BCryptHashData takes a 32-bit length, so larger inputs go in several calls.
    auto* bytes = static_cast<PUCHAR>(const_cast<void*>(data));
    while (!m_state->failed && size > 0) {
        // A piece is at most 1 GiB: 2.5 GiB go in as 1, 1 and 0.5.
        const ULONG piece = static_cast<ULONG>(std::min<size_t>(size, 0x40000000));
        m_state->failed = !Succeeded(BCryptHashData(m_state->hash, bytes, piece, 0));
        bytes += piece;
        size -= piece;
    }
}

bool Sha256::Finish(unsigned char* digest) {
    const bool finished =
        !m_state->failed && Succeeded(BCryptFinishHash(m_state->hash, digest, kDigestBytes, 0));
    // Later calls of Update are skipped, and another Finish returns false.
    m_state->failed = true;
    return finished;
}
