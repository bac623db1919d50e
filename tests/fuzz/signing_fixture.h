// The keys and signatures the build made with the openssl command line (make-signing-fixtures),
// which the key and signature targets check their inputs against.
#pragma once

#include "fleet/signature.h"

#include <string>
#include <vector>

// The whole of the fixture file called name, e.g. "p256.pem"; aborts when it cannot be read.
std::string FixtureText(const std::string& name);
std::vector<unsigned char> FixtureBytes(const std::string& name);

// The fixture key called name ("p256.pem"), decoded; aborts when it is no public key.
PublicKeyInfo FixtureKey(const std::string& name);

// The SHA-256 of the fixtures' image fw.bin, which their signatures sign.
std::vector<unsigned char> FixtureDigest();
