// Public keys and detached signatures over a SHA-256 digest, from the platform's crypto library
// (libcrypto; CNG on Windows), so that an image is verified from the digest the run already
// took of it, without a second pass over the file.
#pragma once

#include <string>
#include <vector>

// A public key as its SubjectPublicKeyInfo says, before anything is decided about its kind.
struct PublicKeyInfo {
    std::vector<unsigned char> der; // the SubjectPublicKeyInfo
    std::string algorithm;          // dotted object identifier
    std::string curve;              // dotted identifier of an elliptic key's named curve, or ""
    int rsaBits = 0;                // the modulus' size of an RSA key
    std::vector<unsigned char> rsaExponent; // an RSA key's public exponent, big-endian
    bool rsaModulusOdd = false;
    // An elliptic key's point is one of its curve, as the library checks it (not the point at
    // infinity, not off the curve).
    bool validPoint = false;
    // der is the key's canonical DER, as encoding it again gives it: no BER lengths.
    bool canonical = false;
};

// Decodes the PEM block "-----BEGIN PUBLIC KEY-----" of text, as `openssl pkey -pubout` writes
// it. False, with *cause, when text holds none or its contents are not a public key.
bool DecodePublicKey(const std::string& text, PublicKeyInfo* key, std::string* cause);

enum class SignatureCheck {
    Good,      // key signed digest
    Bad,       // well formed for the key, but not its signature of digest
    Malformed, // not a signature this key could have made
};

// Whether signature, as `openssl dgst -sha256 -sign` writes it, is key's signature of the
// 32-byte digest: for an elliptic key (P-256) a DER ECDSA signature, for an RSA key PKCS #1
// v1.5 or PSS with a salt as long as the digest. key is of a kind already accepted.
SignatureCheck VerifyDigestSignature(const PublicKeyInfo& key,
                                     const std::vector<unsigned char>& digest,
                                     const std::vector<unsigned char>& signature);
