/*
 * Turns the PEM text of a key file into a trusted key, or into a phrase that says why it is not
 * one. ReadTrustedKey checks the raw text first, then decodes it, passes the decoded key to
 * Refusal, checks its encoding and last hashes it into the fingerprint. Refusal and RsaFlaw answer
 * with an empty string for "no objection", and their texts go into *cause unchanged. The key is
 * written while the checks still run, so after false it may hold a refused key and no usable
 * fingerprint.
 */
#include "fleet/trusted_key.h"

#include "protocol/sha256.h"

#include <algorithm>
#include <string_view>

namespace {

// Algorithm and curve identifiers are compared as dotted text, so the decoder has to give them in
// exactly this form.
constexpr const char* kRsa = "1.2.840.113549.1.1.1";
constexpr const char* kEllipticCurve = "1.2.840.10045.2.1";
constexpr const char* kP256 = "1.2.840.10045.3.1.7";
// The refusal text in Refusal spells out both bounds, so a change here needs one there.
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
// Kept out of kAlgorithms because Refusal answers it with a reason of its own.
constexpr const char* kEd25519 = "1.3.101.112";

// N is deduced from the array, so one function serves both tables. An identifier that is not
// listed gives nullptr, and the callers then fall back to the dotted identifier.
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

constexpr std::string_view kPemBegin = "-----BEGIN ";

// Whether any PEM block of the text is labelled as a private key.
bool HoldsPrivateKey(const std::string& pem) {
    // The label is what stands between the BEGIN marker and the next five dashes. A substring
    // match suffices, so "RSA PRIVATE KEY" and "ENCRYPTED PRIVATE KEY" both count. A marker
    // without closing dashes is passed over and the search goes on behind it.
    for (size_t begin = pem.find(kPemBegin); begin != std::string::npos;
         begin = pem.find(kPemBegin, begin + 1)) {
        const size_t start = begin + kPemBegin.size();
        const size_t end = pem.find("-----", start);
        if (end != std::string::npos &&
            pem.substr(start, end - start).find("PRIVATE KEY") != std::string::npos) {
            return true;
        }
    }
    return false;
}

size_t PemBlocks(const std::string& pem) {
    // Counts BEGIN markers alone, so a block without its END line counts too.
    size_t blocks = 0;
    for (size_t at = pem.find(kPemBegin); at != std::string::npos;
         at = pem.find(kPemBegin, at + 1)) {
        ++blocks;
    }
    return blocks;
}

// "" when the RSA key's numbers let no one but its owner sign; otherwise why not. With the
// exponent 1 a padded digest is its own signature.
std::string RsaFlaw(const PublicKeyInfo& key) {
    std::vector<unsigned char> exponent = key.rsaExponent;
    // Leading zero bytes would spoil the size tests below: 00 01 00 01 becomes 01 00 01, and an
    // exponent of zero becomes empty.
    exponent.erase(exponent.begin(),
                   std::find_if(exponent.begin(), exponent.end(), [](auto b) { return b != 0; }));
    // The bytes are big-endian, so the last one holds the parity.
    const bool even = exponent.empty() || (exponent.back() & 1) == 0;
    // With the zeros stripped, two or more bytes mean at least 256, so only a single byte needs
    // comparing. This is what catches 1, which is odd.
    const bool belowThree = exponent.size() <= 1 && (exponent.empty() || exponent[0] < 3);
    if (even || belowThree) {
        // A longer exponent gets here only by being even, so it is described rather than printed:
        // 02 gives "2,", while 01 00 00 gives "even,".
        const std::string value = exponent.size() <= 1
                                      ? std::to_string(exponent.empty() ? 0 : exponent[0]) + ","
                                      : "even,";
        return "an RSA key whose exponent is " + value +
               " which makes signatures forgeable: the exponent must be odd and at least 3";
    }
    if (!key.rsaModulusOdd) {
        return "an RSA key whose modulus is even, which makes signatures forgeable";
    }
    return {};
}

// "" when key is of an accepted kind; otherwise why not.
std::string Refusal(const PublicKeyInfo& key) {
    if (key.algorithm == kRsa) {
        if (key.rsaBits < kMinRsaBits || key.rsaBits > kMaxRsaBits) {
            return "a " + std::to_string(key.rsaBits) +
                   "-bit RSA key, which is not accepted: RSA keys need 2048 to 8192 bits";
        }
        return RsaFlaw(key);
    }
    if (key.algorithm == kEllipticCurve) {
        if (key.curve == kP256) {
            return key.validPoint ? std::string()
                                  : "an elliptic-curve key whose point is no point of P-256 (off "
                                    "the curve, or the point at infinity), which makes "
                                    "signatures forgeable";
        }
        const char* name = NameOf(kCurves, key.curve);
        // An empty curve identifier gets its own wording, as "the curve " would otherwise end in
        // nothing.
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
    // Runs before decoding, so that the cause names the private key whether or not the text would
    // decode.
    if (HoldsPrivateKey(pem)) {
        *cause = "a private key, where a public key is expected: put here the public key "
                 "`openssl pkey -pubout` makes of it, and keep the private key off this PC";
        return false;
    }
    // Only one block is read: whatever else the file says would be trusted unseen.
    if (const size_t blocks = PemBlocks(pem); blocks > 1) {
        *cause = std::to_string(blocks) + " PEM blocks, where a key file holds one public key";
        return false;
    }
    // Text with no block at all passes the count above and is left to the decoder, which gets
    // cause to fill in.
    if (!DecodePublicKey(pem, &key->key, cause)) {
        return false;
    }
    // Comes before the encoding check, so a key of a refused kind is told its kind, not to
    // re-encode.
    if (std::string refusal = Refusal(key->key); !refusal.empty()) {
        *cause = refusal;
        return false;
    }
    // Another encoding of the same key would have another fingerprint than the one openssl
    // shows for it.
    if (!key->key.canonical) {
        *cause = "a public key not in its canonical DER encoding (`openssl pkey -pubin -pubout` "
                 "writes it so)";
        return false;
    }
    Sha256 sha;
    sha.Update(key->key.der.data(), key->key.der.size());
    key->fingerprint = sha.FinishHex();
    // An empty digest text is the sign of failure here; without this test the key would be
    // accepted with no fingerprint.
    if (key->fingerprint.empty()) {
        *cause = "the system's SHA-256 failed";
        return false;
    }
    return true;
}

// Only meaningful for a key that ReadTrustedKey accepted: whatever is not RSA is called ECDSA
// P-256.
std::string KeyKindText(const TrustedKey& key) {
    return key.key.algorithm == kRsa ? "RSA " + std::to_string(key.key.rsaBits) + " bits"
                                     : "ECDSA P-256";
}
