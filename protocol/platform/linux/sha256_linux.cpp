/*
 * Computes SHA-256 with OpenSSL's EVP functions. The constructor starts the digest, Update feeds
 * it and Finish ends it, while the failed flag carries a failure at any step through to Finish.
 */
#include "protocol/sha256.h"

#include <openssl/evp.h>

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    bool failed = false;
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    m_state->context = EVP_MD_CTX_new();
    m_state->failed = m_state->context == nullptr ||
                      EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1;
}

Sha256::~Sha256() {
    // Freeing a null context does nothing, so a failed allocation needs no test.
    EVP_MD_CTX_free(m_state->context);
}

void Sha256::Update(const void* data, size_t size) {
    if (!m_state->failed && size > 0) {
        m_state->failed = EVP_DigestUpdate(m_state->context, data, size) != 1;
    }
}

bool Sha256::Finish(unsigned char* digest) {
    unsigned int length = 0;
    const bool finished = !m_state->failed &&
                          EVP_DigestFinal_ex(m_state->context, digest, &length) == 1 &&
                          length == kDigestBytes;
    m_state->failed = true;
    return finished;
}
