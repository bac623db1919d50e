// One trusted key: a public key of an accepted kind, read from a PEM file as
// `openssl pkey -pubout` writes it.
#pragma once

#include "fleet/signature.h"

#include <string>

struct TrustedKey {
    std::string path; // UTF-8, as found in its folder
    PublicKeyInfo key;
    // Lower-case hex SHA-256 of the key's DER SubjectPublicKeyInfo, as
    // `openssl pkey -pubin -outform DER | sha256sum` shows it.
    std::string fingerprint;
};

// Takes the PEM text of a key file for a trusted key. False, with *cause, when it is no public
// key or one of a kind not accepted (saying which and why): accepted are ECDSA P-256 and RSA of
// 2048 to 8192 bits.
bool ReadTrustedKey(const std::string& pem, TrustedKey* key, std::string* cause);

// The kind of an accepted key, as a listing names it: "ECDSA P-256", "RSA 3072 bits".
std::string KeyKindText(const TrustedKey& key);
