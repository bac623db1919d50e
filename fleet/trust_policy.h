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
    // Named by the user rather than the default: then it must exist, so that a mistyped name
    // cannot turn the policy off.
    bool named = false;
};

// The folder named by option (--trusted-keys, "" when not given), else by the environment
// variable, else the default.
KeyFolder ChooseKeyFolder(const std::string& option);

struct TrustPolicy {
    std::string folder;
    std::vector<TrustedKey> keys; // the folder's *.pem files, by name
    bool Enforced() const { return !keys.empty(); }
};

// Reads every *.pem file of the folder as a trusted key. False, with *error naming the folder
// or the key file and the cause, when a named folder does not exist, when the folder or a key
// file may be changed by others than its owner and the administrators, or a key file is
// unreadable or not a key of an accepted kind: the policy must not quietly lose a key.
bool ReadTrustPolicy(const KeyFolder& folder, TrustPolicy* policy, std::string* error);

// option (--signature), or else FILE.sig beside the image.
std::string SignaturePathOf(const std::string& imagePath, const std::string& option);

struct ImageTrust {
    const TrustedKey* signer = nullptr; // into the policy; null when it asks for no signature
    std::string error;                  // "" when the image may be sent
    bool Trusted() const { return error.empty(); }
};

// Whether the image may be sent under the policy: when it is enforced, the signature file at
// signaturePath must be a trusted key's signature of the image's digest (image.sha256, taken in
// the run's one pass). error names the image and the cause.
ImageTrust CheckImageTrust(const CheckedImage& image, const TrustPolicy& policy,
                           const std::string& signaturePath);
