#include "fleet/signature.h"

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <memory>

namespace {

struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};
template <typename T> using Decoded = std::unique_ptr<T, LocalFreer>;

struct KeyCloser {
    void operator()(BCRYPT_KEY_HANDLE key) const { BCryptDestroyKey(key); }
};
using Key = std::unique_ptr<void, KeyCloser>;

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr size_t kP256Half = 32; // bytes of each of r and s

// type decoded from bytes into memory the system allocates; null when they are not one.
template <typename T> Decoded<T> Decode(LPCSTR type, const unsigned char* bytes, size_t size) {
    void* decoded = nullptr;
    DWORD decodedSize = 0;
    if (!CryptDecodeObjectEx(kEncoding, type, bytes, static_cast<DWORD>(size),
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &decodedSize)) {
        return nullptr;
    }
    return Decoded<T>(static_cast<T*>(decoded));
}

Decoded<CERT_PUBLIC_KEY_INFO> DecodeInfo(const std::vector<unsigned char>& der) {
    return Decode<CERT_PUBLIC_KEY_INFO>(X509_PUBLIC_KEY_INFO, der.data(), der.size());
}

Key Import(const std::vector<unsigned char>& der) {
    const auto info = DecodeInfo(der);
    BCRYPT_KEY_HANDLE key = nullptr;
    if (!info || !CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, info.get(), 0, nullptr, &key)) {
        return nullptr;
    }
    return Key(key);
}

bool Verifies(BCRYPT_KEY_HANDLE key, void* padding, ULONG flags,
              const std::vector<unsigned char>& digest, std::vector<unsigned char> signature) {
    std::vector<unsigned char> hash = digest;
    return BCryptVerifySignature(key, padding, hash.data(), static_cast<ULONG>(hash.size()),
                                 signature.data(), static_cast<ULONG>(signature.size()),
                                 flags) >= 0;
}

// A little-endian unsigned integer as the big-endian half of r||s; false when it does not fit.
bool PutHalf(const CRYPT_UINT_BLOB& value, unsigned char* half) {
    DWORD size = value.cbData;
    while (size > 0 && value.pbData[size - 1] == 0) {
        --size;
    }
    if (size > kP256Half) {
        return false;
    }
    std::fill(half, half + kP256Half, 0);
    std::reverse_copy(value.pbData, value.pbData + size, half + kP256Half - size);
    return true;
}

// CNG wants r||s where openssl writes a DER ECDSA-Sig-Value; false when signature is not one.
// The decoder leaves bytes after the value unread, so the value's SEQUENCE must span the whole
// signature (a P-256 one is always shorter than 128 bytes: its length takes one byte).
bool RawEcdsaSignature(const std::vector<unsigned char>& signature,
                       std::vector<unsigned char>* raw) {
    if (signature.size() < 2 || signature[0] != 0x30 || signature[1] >= 0x80 ||
        signature[1] + 2u != signature.size()) {
        return false;
    }
    const auto decoded =
        Decode<CERT_ECC_SIGNATURE>(X509_ECC_SIGNATURE, signature.data(), signature.size());
    raw->resize(2 * kP256Half);
    return decoded && PutHalf(decoded->r, raw->data()) &&
           PutHalf(decoded->s, raw->data() + kP256Half);
}

} // namespace

bool DecodePublicKey(const std::string& text, PublicKeyInfo* key, std::string* cause) {
    DWORD size = 0;
    const DWORD length = static_cast<DWORD>(text.size());
    std::vector<unsigned char> der;
    if (text.find("-----BEGIN PUBLIC KEY-----") == std::string::npos ||
        !CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64HEADER, nullptr, &size,
                              nullptr, nullptr)) {
        *cause = "no PEM public key in it";
        return false;
    }
    der.resize(size);
    const auto info = CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64HEADER,
                                           der.data(), &size, nullptr, nullptr)
                          ? DecodeInfo(der)
                          : nullptr;
    if (!info) {
        *cause = "its PEM block is not a public key";
        return false;
    }
    der.resize(size);
    key->der = der;
    key->algorithm = info->Algorithm.pszObjId != nullptr ? info->Algorithm.pszObjId : "";
    key->curve.clear();
    const CRYPT_OBJID_BLOB& parameters = info->Algorithm.Parameters;
    if (parameters.cbData > 0 && parameters.pbData[0] == 0x06) { // an OBJECT IDENTIFIER
        if (const auto curve =
                Decode<LPSTR>(X509_OBJECT_IDENTIFIER, parameters.pbData, parameters.cbData)) {
            key->curve = *curve;
        }
    }
    key->rsaBits = 0;
    if (key->algorithm == szOID_RSA_RSA) {
        const CRYPT_BIT_BLOB& bits = info->PublicKey;
        if (const auto blob = Decode<BLOBHEADER>(RSA_CSP_PUBLICKEYBLOB, bits.pbData, bits.cbData)) {
            key->rsaBits =
                static_cast<int>(reinterpret_cast<const RSAPUBKEY*>(blob.get() + 1)->bitlen);
        }
    }
    return true;
}

SignatureCheck VerifyDigestSignature(const PublicKeyInfo& info,
                                     const std::vector<unsigned char>& digest,
                                     const std::vector<unsigned char>& signature) {
    const Key key = Import(info.der);
    if (!key) {
        return SignatureCheck::Malformed;
    }
    if (info.algorithm == szOID_RSA_RSA) {
        if (signature.size() != static_cast<size_t>((info.rsaBits + 7) / 8)) {
            return SignatureCheck::Malformed;
        }
        // The signature does not say its padding: openssl writes either.
        BCRYPT_PKCS1_PADDING_INFO pkcs1{BCRYPT_SHA256_ALGORITHM};
        BCRYPT_PSS_PADDING_INFO pss{BCRYPT_SHA256_ALGORITHM, static_cast<ULONG>(digest.size())};
        return Verifies(key.get(), &pkcs1, BCRYPT_PAD_PKCS1, digest, signature) ||
                       Verifies(key.get(), &pss, BCRYPT_PAD_PSS, digest, signature)
                   ? SignatureCheck::Good
                   : SignatureCheck::Bad;
    }
    std::vector<unsigned char> raw;
    if (!RawEcdsaSignature(signature, &raw)) {
        return SignatureCheck::Malformed;
    }
    return Verifies(key.get(), nullptr, 0, digest, raw) ? SignatureCheck::Good
                                                        : SignatureCheck::Bad;
}
