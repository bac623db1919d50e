/*
 * Decodes public keys in PEM form and checks signatures over a digest with them, using CryptoAPI
 * for the ASN.1 and CNG for the verification. DecodePublicKey fills a PublicKeyInfo with the DER
 * bytes and facts about the key, and leaves it to its caller to judge them. VerifyDigestSignature
 * imports those DER bytes anew and relies on algorithm and rsaBits belonging to them, so info
 * should come from DecodePublicKey. An ECDSA signature is first rewritten from DER into the two
 * fixed-width halves that CNG takes. P256Point does its own arithmetic and needs neither library.
 */
#include "fleet/signature.h"

#include <windows.h>

#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};
// Strings and blobs inside a decoded T point into the same block, and so live only as long as the
// Decoded.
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

// CNG takes both inputs through pointers to non-const, hence the copies. A negative status means a
// wrong signature or any other failure: the two are not told apart.
bool Verifies(BCRYPT_KEY_HANDLE key, void* padding, ULONG flags,
              const std::vector<unsigned char>& digest, std::vector<unsigned char> signature) {
    std::vector<unsigned char> hash = digest;
    return BCryptVerifySignature(key, padding, hash.data(), static_cast<ULONG>(hash.size()),
                                 signature.data(), static_cast<ULONG>(signature.size()),
                                 flags) >= 0;
}

// A little-endian unsigned integer as the big-endian half of r||s; false when it does not fit.
bool PutHalf(const CRYPT_UINT_BLOB& value, unsigned char* half) {
    // Zero bytes at the top carry no value but can make the blob longer than a half. The bytes 34
    // 12 00 count as size 2 and land as 12 34 in the last two of the 32 places, with zeros before
    // them.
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
    // 0x30 is the tag of a SEQUENCE, and a second byte of 0x80 or more would start another form of
    // length. A signature of 70 bytes must have 68 (0x44) as its second byte; with one byte
    // appended it has 71 and is refused.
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

// Whether the uncompressed point (0x04, x, y) is on P-256: y^2 = x^3 - 3x + b modulo its prime.
// CNG refuses such a point on import, but not every implementation of it does (Wine's does
// not), and a point off the curve lets a signature verify for anyone who picks it.
class P256Point {
public:
    static bool IsOnCurve(const unsigned char* point, size_t size) {
        if (size != 1 + 2 * kP256Half || point[0] != 0x04) {
            return false;
        }
        const Number p = FromBytes(kPrime);
        const Number x = FromBytes(point + 1);
        const Number y = FromBytes(point + 1 + kP256Half);
        // Coordinates have to be reduced already: x + p, where it still fits 32 bytes, would
        // satisfy the equation as well and give one point two encodings.
        if (!Less(x, p) || !Less(y, p)) {
            return false;
        }
        Number a = p;
        a[0] -= 3; // the prime ends in 0xFFFFFFFF: no borrow
        const Number squared = Remainder(Product(x, x), p);
        const Number cubed = Remainder(Product(squared, x), p);
        // Each of the three terms is below p, so their sum stays below 2^258 and far from
        // overflowing a Number.
        const Number right =
            Remainder(Sum(Sum(cubed, Remainder(Product(a, x), p)), FromBytes(kB)), p);
        return Remainder(Product(y, y), p) == right;
    }

private:
    // Below 2^512, as 32-bit limbs, the least significant first.
    using Number = std::array<uint32_t, 16>;
    static constexpr unsigned char kPrime[kP256Half] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    static constexpr unsigned char kB[kP256Half] = {0x5A, 0xC6, 0x35, 0xD8, 0xAA, 0x3A, 0x93, 0xE7,
                                                    0xB3, 0xEB, 0xBD, 0x55, 0x76, 0x98, 0x86, 0xBC,
                                                    0x65, 0x1D, 0x06, 0xB0, 0xCC, 0x53, 0xB0, 0xF6,
                                                    0x3B, 0xCE, 0x3C, 0x3E, 0x27, 0xD2, 0x60, 0x4B};

    static Number FromBytes(const unsigned char* bigEndian) {
        Number number{};
        for (size_t i = 0; i < kP256Half; ++i) {
            // The last byte is the least significant: i = 0 puts byte 31 into the lowest bits of
            // limb 0, i = 5 puts byte 26 into bits 8 to 15 of limb 1.
            number[i / 4] |= static_cast<uint32_t>(bigEndian[kP256Half - 1 - i]) << (8 * (i % 4));
        }
        return number;
    }
    static bool Less(const Number& a, const Number& b) {
        for (size_t i = a.size(); i-- > 0;) {
            if (a[i] != b[i]) {
                return a[i] < b[i];
            }
        }
        return false;
    }
    static Number Sum(const Number& a, const Number& b) {
        Number sum{};
        uint64_t carry = 0;
        for (size_t i = 0; i < sum.size(); ++i) {
            carry += static_cast<uint64_t>(a[i]) + b[i];
            sum[i] = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
        return sum;
    }
    // Of two numbers below 2^256.
    static Number Product(const Number& a, const Number& b) {
        Number product{};
        for (size_t i = 0; i < 8; ++i) {
            uint64_t carry = 0;
            for (size_t j = 0; j < 8; ++j) {
                // Cannot overflow: at most (2^32 - 1)^2 + 2 * (2^32 - 1), which is exactly 2^64 -
                // 1.
                carry += static_cast<uint64_t>(a[i]) * b[j] + product[i + j];
                product[i + j] = static_cast<uint32_t>(carry);
                carry >>= 32;
            }
            product[i + 8] = static_cast<uint32_t>(carry);
        }
        return product;
    }
    // value modulo m, a bit at a time: the remainder stays below 2m.
    static Number Remainder(const Number& value, const Number& m) {
        Number remainder{};
        // Long division in binary: each step doubles the remainder, takes in the next bit from the
        // top and subtracts m if it can; below 2m, once is enough. With m = 5, the value 13 (1101)
        // leaves 1, 3, 6 - 5 = 1 and at last 3.
        for (size_t bit = value.size() * 32; bit-- > 0;) {
            // From the top limb down, so that remainder[i - 1] still has its old high bit when it
            // is read.
            for (size_t i = remainder.size(); i-- > 1;) {
                remainder[i] = (remainder[i] << 1) | (remainder[i - 1] >> 31);
            }
            remainder[0] = (remainder[0] << 1) | ((value[bit / 32] >> (bit % 32)) & 1);
            if (!Less(remainder, m)) {
                uint64_t borrow = 0;
                for (size_t i = 0; i < remainder.size(); ++i) {
                    const uint64_t difference = static_cast<uint64_t>(remainder[i]) - m[i] - borrow;
                    remainder[i] = static_cast<uint32_t>(difference);
                    // A difference below zero wraps round and sets the upper 32 bits, so bit 32 is
                    // the borrow.
                    borrow = (difference >> 32) & 1;
                }
            }
        }
        return remainder;
    }
};

} // namespace

bool DecodePublicKey(const std::string& text, PublicKeyInfo* key, std::string* cause) {
    DWORD size = 0;
    const DWORD length = static_cast<DWORD>(text.size());
    std::vector<unsigned char> der;
    // CRYPT_STRING_BASE64HEADER takes other BEGIN lines too, such as a certificate's, so the label
    // is looked for separately. With a null buffer the call only gives the size.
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
    // EC keys usually name their curve here. RSA keys have a NULL (0x05) in this place, so their
    // curve stays empty.
    if (parameters.cbData > 0 && parameters.pbData[0] == 0x06) { // an OBJECT IDENTIFIER
        if (const auto curve =
                Decode<LPSTR>(X509_OBJECT_IDENTIFIER, parameters.pbData, parameters.cbData)) {
            key->curve = *curve;
        }
    }
    void* encoded = nullptr;
    DWORD encodedSize = 0;
    // Encoding what was decoded must give the same bytes: a key written in a longer form than DER
    // allows, or with bytes after its end, comes out as not canonical.
    key->canonical =
        CryptEncodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, info.get(),
                            CRYPT_ENCODE_ALLOC_FLAG, nullptr, &encoded, &encodedSize) &&
        encodedSize == der.size() && std::memcmp(encoded, der.data(), der.size()) == 0;
    LocalFree(encoded);
    key->rsaBits = 0;
    key->rsaExponent.clear();
    key->rsaModulusOdd = false;
    key->validPoint = false;
    if (key->algorithm == szOID_RSA_RSA) {
        // The key's numbers, big-endian, after the header: the exponent, then the modulus.
        const CRYPT_BIT_BLOB& bits = info->PublicKey;
        if (const auto blob =
                Decode<BCRYPT_RSAKEY_BLOB>(CNG_RSA_PUBLIC_KEY_BLOB, bits.pbData, bits.cbData)) {
            const auto* numbers = reinterpret_cast<const unsigned char*>(blob.get() + 1);
            key->rsaBits = static_cast<int>(blob->BitLength);
            key->rsaExponent.assign(numbers, numbers + blob->cbPublicExp);
            // With a 3-byte exponent and a 256-byte modulus, the byte at index 258 is the last and
            // holds the modulus's lowest bit.
            key->rsaModulusOdd =
                blob->cbModulus > 0 && (numbers[blob->cbPublicExp + blob->cbModulus - 1] & 1) != 0;
        }
    } else if (key->algorithm == szOID_ECC_PUBLIC_KEY) {
        const CRYPT_BIT_BLOB& point = info->PublicKey;
        key->validPoint =
            P256Point::IsOnCurve(point.pbData, point.cbData) && Import(der) != nullptr;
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
        // An RSA signature is as long as the modulus: 2048 bits give (2048 + 7) / 8 = 256 bytes,
        // and the added 7 rounds 2047 bits up to 256 as well.
        if (signature.size() != static_cast<size_t>((info.rsaBits + 7) / 8)) {
            return SignatureCheck::Malformed;
        }
        // The signature does not say its padding: openssl writes either.
        BCRYPT_PKCS1_PADDING_INFO pkcs1{BCRYPT_SHA256_ALGORITHM};
        // Both paddings name SHA-256, so digest has to be a SHA-256 hash; the PSS salt is expected
        // to be as long as the digest, 32 bytes.
        BCRYPT_PSS_PADDING_INFO pss{BCRYPT_SHA256_ALGORITHM, static_cast<ULONG>(digest.size())};
        return Verifies(key.get(), &pkcs1, BCRYPT_PAD_PKCS1, digest, signature) ||
                       Verifies(key.get(), &pss, BCRYPT_PAD_PSS, digest, signature)
                   ? SignatureCheck::Good
                   : SignatureCheck::Bad;
    }
    // Every algorithm but RSA comes here and is taken for ECDSA with 32-byte halves. Malformed
    // means that no verification was tried, Bad that CNG did not accept the signature.
    std::vector<unsigned char> raw;
    if (!RawEcdsaSignature(signature, &raw)) {
        return SignatureCheck::Malformed;
    }
    return Verifies(key.get(), nullptr, 0, digest, raw) ? SignatureCheck::Good
                                                        : SignatureCheck::Bad;
}
