/*
 * Decodes a PEM public key into facts about it and verifies signatures over a SHA-256 digest, both
 * with OpenSSL. DecodePublicKey records the key's DER, identifiers, encoding and parameters, and
 * leaves it to its caller to judge them. VerifyDigestSignature builds the key again from that DER,
 * so the PublicKeyInfo must have been filled first. It looks at the signature's form before
 * verifying it, and so tells Malformed from Bad.
 */
#include "fleet/signature.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>

namespace {

// Free is part of the type, so that each handle is released by its own function without storing a
// pointer to it.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using PublicKeyDer = std::unique_ptr<X509_PUBKEY, Deleter<X509_PUBKEY, X509_PUBKEY_free>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using EcdsaSignature = std::unique_ptr<ECDSA_SIG, Deleter<ECDSA_SIG, ECDSA_SIG_free>>;

// OPENSSL_free is a macro and cannot be a template argument, hence a function for each pointer
// type.
void FreeOpenSsl(char* p) {
    OPENSSL_free(p);
}
void FreeOpenSslBytes(unsigned char* p) {
    OPENSSL_free(p);
}
using Text = std::unique_ptr<char, Deleter<char, FreeOpenSsl>>;
using Bytes = std::unique_ptr<unsigned char, Deleter<unsigned char, FreeOpenSslBytes>>;

std::string DottedIdentifier(const ASN1_OBJECT* object) {
    char text[128];
    // The final 1 asks for the dotted numbers instead of a name: RSA gives 1.2.840.113549.1.1.1.
    // The length returned is that of the whole text, so 128 or more means it was cut off, and the
    // result is empty.
    const int length = OBJ_obj2txt(text, sizeof text, object, 1);
    return length > 0 && length < static_cast<int>(sizeof text) ? std::string(text, length) : "";
}

Key KeyOf(const std::vector<unsigned char>& der) {
    // d2i_PUBKEY moves the pointer it is given, so it gets one of its own.
    const unsigned char* p = der.data();
    return Key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
}

// One padding's verdict; false also when the library refuses the signature's form.
bool Verifies(EVP_PKEY* key, int padding, const std::vector<unsigned char>& digest,
              const std::vector<unsigned char>& signature) {
    KeyContext context(EVP_PKEY_CTX_new(key, nullptr));
    if (!context || EVP_PKEY_verify_init(context.get()) != 1 ||
        EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) != 1) {
        return false;
    }
    // Padding 0 means there is none to set, as for ECDSA. For PSS the salt must be as long as the
    // digest, 32 bytes with SHA-256; a signature with another salt length fails.
    if (padding != 0 &&
        (EVP_PKEY_CTX_set_rsa_padding(context.get(), padding) != 1 ||
         (padding == RSA_PKCS1_PSS_PADDING &&
          EVP_PKEY_CTX_set_rsa_pss_saltlen(context.get(), RSA_PSS_SALTLEN_DIGEST) != 1))) {
        return false;
    }
    // 1 is a match, 0 a mismatch and a negative value an error, so that only a comparison with 1
    // keeps an error from counting as a match.
    return EVP_PKEY_verify(context.get(), signature.data(), signature.size(), digest.data(),
                           digest.size()) == 1;
}

// Exactly one DER ECDSA-Sig-Value, in its one encoding.
bool IsDerEcdsaSignature(const std::vector<unsigned char>& signature) {
    const unsigned char* p = signature.data();
    EcdsaSignature decoded(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(signature.size())));
    // Decoding stops where the structure ends; a pointer short of the end means that bytes follow
    // it.
    if (!decoded || p != signature.data() + signature.size()) {
        return false;
    }
    unsigned char* encoded = nullptr;
    const int length = i2d_ECDSA_SIG(decoded.get(), &encoded);
    Bytes owner(encoded);
    // A failed encoding returns a negative length, which equals no size, so that memcmp is not
    // reached with a null pointer.
    return length == static_cast<int>(signature.size()) &&
           std::memcmp(encoded, signature.data(), signature.size()) == 0;
}

// The library queues an error for every refusal; they are answered here, so none is left for
// whoever calls it next on the thread.
struct ErrorsCleared {
    ~ErrorsCleared() { ERR_clear_error(); }
};

} // namespace

bool DecodePublicKey(const std::string& text, PublicKeyInfo* key, std::string* cause) {
    // Declared first and so destroyed last, after the owners below have released what they hold.
    const ErrorsCleared cleared;
    Bio in(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    const bool read = in && PEM_read_bio(in.get(), &name, &header, &data, &length) == 1;
    // The three buffers are the caller's to free, so they get owners before the first return.
    Text nameOwner(name);
    Text headerOwner(header);
    Bytes dataOwner(data);
    // read is tested first, since name is null after a failure. Only the first PEM block in the
    // text is looked at.
    if (!read || std::strcmp(name, "PUBLIC KEY") != 0) {
        *cause = "no PEM public key in it";
        return false;
    }
    const unsigned char* p = data;
    PublicKeyDer info(d2i_X509_PUBKEY(nullptr, &p, length));
    ASN1_OBJECT* algorithm = nullptr;
    X509_ALGOR* parameters = nullptr;
    // As above, p short of the end means extra bytes after the key.
    if (!info || p != data + length ||
        X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, &parameters, info.get()) != 1) {
        *cause = "its PEM block is not a public key";
        return false;
    }
    key->der.assign(data, data + length);
    key->algorithm = DottedIdentifier(algorithm);
    key->curve.clear();
    int type = V_ASN1_UNDEF;
    const void* value = nullptr;
    X509_ALGOR_get0(nullptr, &type, &value, parameters);
    // An EC key on a named curve has its identifier here, 1.2.840.10045.3.1.7 for P-256; an RSA
    // key has none, and curve stays empty.
    if (type == V_ASN1_OBJECT) {
        key->curve = DottedIdentifier(static_cast<const ASN1_OBJECT*>(value));
    }
    unsigned char* encoded = nullptr;
    const int encodedLength = i2d_X509_PUBKEY(info.get(), &encoded);
    const Bytes encodedOwner(encoded);
    // DER has one form for each value, so that a key encoded in another way still decodes but
    // differs when encoded again.
    key->canonical = encodedLength == length && std::memcmp(encoded, data, length) == 0;
    // Reset ahead of the early return below, so that a reused PublicKeyInfo keeps nothing of an
    // earlier key.
    key->rsaBits = 0;
    key->rsaExponent.clear();
    key->rsaModulusOdd = false;
    key->validPoint = false;
    // Borrowed from info, so it is not freed here.
    EVP_PKEY* decoded = X509_PUBKEY_get0(info.get());
    if (decoded == nullptr) {
        return true; // of a kind the library does not know: refused for its algorithm
    }
    if (EVP_PKEY_get_base_id(decoded) == EVP_PKEY_RSA) {
        key->rsaBits = EVP_PKEY_get_bits(decoded);
        BIGNUM* exponent = nullptr;
        BIGNUM* modulus = nullptr;
        if (EVP_PKEY_get_bn_param(decoded, OSSL_PKEY_PARAM_RSA_E, &exponent) == 1 &&
            EVP_PKEY_get_bn_param(decoded, OSSL_PKEY_PARAM_RSA_N, &modulus) == 1) {
            // Big-endian without leading zeros: the exponent 65537 becomes the three bytes 1, 0,
            // 1.
            key->rsaExponent.resize(static_cast<size_t>(BN_num_bytes(exponent)));
            BN_bn2bin(exponent, key->rsaExponent.data());
            key->rsaModulusOdd = BN_is_odd(modulus) == 1;
        }
        // Also right when a parameter could not be fetched: BN_free ignores null.
        BN_free(exponent);
        BN_free(modulus);
    } else if (EVP_PKEY_get_base_id(decoded) == EVP_PKEY_EC) {
        KeyContext context(EVP_PKEY_CTX_new(decoded, nullptr));
        key->validPoint = context && EVP_PKEY_public_check(context.get()) == 1;
    }
    return true;
}

SignatureCheck VerifyDigestSignature(const PublicKeyInfo& info,
                                     const std::vector<unsigned char>& digest,
                                     const std::vector<unsigned char>& signature) {
    const ErrorsCleared cleared;
    const Key key = KeyOf(info.der);
    if (!key) {
        return SignatureCheck::Malformed;
    }
    if (EVP_PKEY_get_base_id(key.get()) == EVP_PKEY_RSA) {
        // An RSA signature is as long as the modulus: 256 bytes for a 2048-bit key.
        if (signature.size() != static_cast<size_t>(EVP_PKEY_get_size(key.get()))) {
            return SignatureCheck::Malformed;
        }
        // The signature does not say which padding it was made with, so both are tried.
        return Verifies(key.get(), RSA_PKCS1_PADDING, digest, signature) ||
                       Verifies(key.get(), RSA_PKCS1_PSS_PADDING, digest, signature)
                   ? SignatureCheck::Good
                   : SignatureCheck::Bad;
    }
    // A key other than RSA is handled as ECDSA, whose signatures vary in length, so that their
    // form is checked by decoding.
    if (!IsDerEcdsaSignature(signature)) {
        return SignatureCheck::Malformed;
    }
    return Verifies(key.get(), 0, digest, signature) ? SignatureCheck::Good : SignatureCheck::Bad;
}
