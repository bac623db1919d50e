// Which images may be sent: while the key folder holds a trusted key, only an image with a
// detached signature by one of them. The devices' protocol carries no signature, so this PC is
// the one place where a tampered or wrong image can be stopped.
#pragma once

#include "fleet/firmware_image.h"
#include "fleet/trusted_key.h"

#include <string>
#include <vector>

// The environment variable that names another key folder.
inline constexpr const char* kKeyFolderVariable = "QUARIX_TRUSTED_KEYS";

struct KeyFolder {
    std::string path; // UTF-8
    // Named by the user rather than the default: then it must exist and hold a key, so that a
    // mistyped name or a key filed under another name cannot turn the policy off.
    bool named = false;
};

// The folder named by option (--trusted-keys, "" when not given), else by the environment
// variable, else the default.
KeyFolder ChooseKeyFolder(const std::string& option);

struct TrustPolicy {
    std::string folder;
    std::vector<TrustedKey> keys; // the folder's *.pem files, by name
    // No key is installed: only the default folder may be missing or hold none.
    bool Enforced() const { return !keys.empty(); }
};

// Reads every *.pem file of the folder as a trusted key, each through the handle that was
// checked (OpenKeyFolder). False, with *error naming the folder or the entry and the cause,
// when a named folder does not exist or holds no key; when the folder, a folder above it or on
// the way to a key, or a key file may be changed by others than the user and the
// administrators; when an entry is not a key file (another name than *.pem, hidden ones
// aside; a FIFO, a folder, a link that leads nowhere); or when a key file holds other than one
// public key of an accepted kind in its canonical encoding: the policy must not quietly lose
// a key, nor take one its owner did not put there.
bool ReadTrustPolicy(const KeyFolder& folder, TrustPolicy* policy, std::string* error);

// option (--signature), or else FILE.sig beside the image.
std::string SignaturePathOf(const std::string& imagePath, const std::string& option);

struct ImageTrust {
    const TrustedKey* signer = nullptr; // into the policy; null when it asks for no signature
    std::string error;                  // "" when the image may be sent
    bool Trusted() const { return error.empty(); }
};

// Whether the image may be sent under the policy: when it is enforced, the signature file at
// signaturePath (a regular file of at most 64 KiB) must be a trusted key's signature of the
// image's digest (image.sha256, taken in the run's one pass). error names the image and the
// cause.
ImageTrust CheckImageTrust(const CheckedImage& image, const TrustPolicy& policy,
                           const std::string& signaturePath);
