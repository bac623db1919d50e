#include "fleet/trusted_key.h"

#include "protocol/sha256.h"

namespace {

constexpr const char* kRsa = "1.2.840.113549.1.1.1";
constexpr const char* kEllipticCurve = "1.2.840.10045.2.1";
constexpr const char* kP256 = "1.2.840.10045.3.1.7";
constexpr int kMinRsaBits = 2048;
constexpr int kMaxRsaBits = 8192;

struct KnownName {
    const char* identifier;
    const char* name;
};

// Names for what people are likely to try, so that a refusal says what was given.
constexpr KnownName kCurves[] = {
    {"1.3.132.0.34", "P-384"},
    {"1.3.132.0.35", "P-521"},
    {"1.3.132.0.10", "secp256k1"},
    {"1.3.36.3.3.2.8.1.1.7", "brainpoolP256r1"},
};
constexpr KnownName kAlgorithms[] = {
    {"1.2.840.113549.1.1.10", "an RSA-PSS key"},
    {"1.2.840.10040.4.1", "a DSA key"},
    {"1.3.101.113", "an Ed448 key"},
    {"1.3.101.110", "an X25519 key"},
    {"1.3.101.111", "an X448 key"},
};
constexpr const char* kEd25519 = "1.3.101.112";

template <size_t N> const char* NameOf(const KnownName (&names)[N], const std::string& identifier) {
    for (const KnownName& known : names) {
        if (identifier == known.identifier) {
            return known.name;
        }
    }
    return nullptr;
}

std::string KindOf(const std::string& algorithm) {
    const char* name = NameOf(kAlgorithms, algorithm);
    return name != nullptr ? name : "a key of algorithm " + algorithm;
}

// The label of the text's first PEM block ("PUBLIC KEY"), or "" when it has none.
std::string PemLabel(const std::string& pem) {
    static const std::string kBegin = "-----BEGIN ";
    const size_t begin = pem.find(kBegin);
    if (begin == std::string::npos) {
        return {};
    }
    const size_t start = begin + kBegin.size();
    const size_t end = pem.find("-----", start);
    return end == std::string::npos ? std::string() : pem.substr(start, end - start);
}

// "" when key is of an accepted kind; otherwise why not.
std::string Refusal(const PublicKeyInfo& key) {
    if (key.algorithm == kRsa) {
        if (key.rsaBits >= kMinRsaBits && key.rsaBits <= kMaxRsaBits) {
            return {};
        }
        return "a " + std::to_string(key.rsaBits) +
               "-bit RSA key, which is not accepted: RSA keys need 2048 to 8192 bits";
    }
    if (key.algorithm == kEllipticCurve) {
        if (key.curve == kP256) {
            return {};
        }
        const char* name = NameOf(kCurves, key.curve);
        const std::string curve = name != nullptr     ? name
                                  : key.curve.empty() ? "a curve of its own"
                                                      : "the curve " + key.curve;
        return "an elliptic-curve key on " + curve +
               ", which is not accepted: of the curves only P-256 is";
    }
    if (key.algorithm == kEd25519) {
        return "an Ed25519 key, which is not accepted: Windows cannot verify Ed25519 "
               "signatures, so Quarix takes none on any system; use ECDSA P-256 or RSA";
    }
    return KindOf(key.algorithm) + ", which is not accepted: use ECDSA P-256 or RSA";
}

} // namespace

bool ReadTrustedKey(const std::string& pem, TrustedKey* key, std::string* cause) {
    if (PemLabel(pem).find("PRIVATE KEY") != std::string::npos) {
        *cause = "a private key, where a public key is expected: put here the public key "
                 "`openssl pkey -pubout` makes of it, and keep the private key off this PC";
        return false;
    }
    if (!DecodePublicKey(pem, &key->key, cause)) {
        return false;
    }
    if (std::string refusal = Refusal(key->key); !refusal.empty()) {
        *cause = refusal;
        return false;
    }
    Sha256 sha;
    sha.Update(key->key.der.data(), key->key.der.size());
    key->fingerprint = sha.FinishHex();
    if (key->fingerprint.empty()) {
        *cause = "the system's SHA-256 failed";
        return false;
    }
    return true;
}
