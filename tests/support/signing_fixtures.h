// The keys, images and signatures make-signing-fixtures made for this build of the tests.
#pragma once

#include <string>

// The UTF-8 path of the fixture called name, e.g. "p256.pem", "fw.bin", "rsa-pss.sig".
std::string SigningFixture(const std::string& name);

// The whole of the fixture's file.
std::string SigningFixtureText(const std::string& name);
