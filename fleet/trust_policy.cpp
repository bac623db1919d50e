/*
 * Decides whether an image may be sent, by trying its detached signature against the keys of a
 * folder until one fits. ChooseKeyFolder picks the folder, ReadTrustPolicy loads it and
 * CheckImageTrust judges an image by the result. An empty key list means that no signature is
 * asked for, so loading is strict: one entry that cannot be accepted fails it all. A caller must
 * stop when ReadTrustPolicy returns false, because the emptied policy it leaves would let every
 * image pass.
 */
#include "fleet/trust_policy.h"

#include "base/utf8_path.h"
#include "fleet/key_folder.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// RSA 8192 makes 1024 bytes, a DER P-256 signature at most 72, a PEM public key a few KiB:
// anything larger is none, and is not read into memory whole.
constexpr size_t kMaxSignatureBytes = 65536;
constexpr size_t kMaxKeyFileBytes = 65536;
constexpr const char* kKeyFileSuffix = ".pem";

// Two digits make a byte: "1f80" gives 0x1f and 0x80, and the 64 digits of a SHA-256 give 32
// bytes. A single digit left at the end is dropped, and std::stoi throws on a pair such as "zz".
std::vector<unsigned char> BytesOfHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The name must be longer than the suffix, so ".pem" alone is none. Case counts: "site.PEM" is
// none either, and ReadKeys then refuses the folder.
bool IsKeyFileName(const std::string& name) {
    const size_t suffix = std::char_traits<char>::length(kKeyFileSuffix);
    return name.size() > suffix && name.compare(name.size() - suffix, suffix, kKeyFileSuffix) == 0;
}

// The signature file, read as an image is: through one handle, a regular file, and small.
bool ReadSignature(const std::string& path, std::vector<unsigned char>* signature,
                   std::string* cause) {
    FirmwareFile file;
    if (!OpenFirmwareFile(path.c_str(), &file, cause)) {
        return false;
    }
    // Tested before the buffer is sized, so that the file's size cannot ask for more memory than
    // the limit. Exactly 65536 bytes pass.
    if (file.Size() > kMaxSignatureBytes) {
        *cause = "larger than 64 KiB, which no signature is";
        return false;
    }
    signature->resize(file.Size());
    return file.ReadAt(0, reinterpret_cast<char*>(signature->data()), signature->size(), cause);
}

} // namespace

KeyFolder ChooseKeyFolder(const std::string& option) {
    if (!option.empty()) {
        return {option, true};
    }
    // An empty value counts as none and leaves the default folder in force.
    if (std::string named = EnvironmentText(kKeyFolderVariable); !named.empty()) {
        return {named, true};
    }
    return {DefaultKeyFolder(), false};
}

namespace {

bool ReadKeys(const KeyFolder& folder, TrustPolicy* policy, std::string* error) {
    const std::string named = "trusted keys " + folder.path + ": ";
    OpenKeyFolder keys;
    std::string cause;
    // Only a missing default folder passes as "no keys". Refused is an error for a default folder
    // too, so one that exists but is not accepted is not mistaken for an absent one.
    switch (keys.Open(folder.path, &cause)) {
    case OpenKeyFolder::Opening::Missing:
        if (!folder.named) {
            return true; // no default folder: no key installed
        }
        *error = named + "no such folder";
        return false;
    case OpenKeyFolder::Opening::Refused:
        *error = named + cause;
        return false;
    case OpenKeyFolder::Opening::Opened:
        break;
    }
    std::vector<std::string> names;
    if (!keys.List(&names, &cause)) {
        *error = named + cause;
        return false;
    }
    // Makes the order of the keys, and which of several bad entries is reported, independent of
    // the order in which the folder lists them.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        // Comes before the test of the name, so ".site.pem" is passed over although it ends in the
        // suffix.
        if (name[0] == '.') {
            continue; // hidden: an editor's or a tool's, never a key
        }
        TrustedKey key;
        key.path = Utf8OfPath(PathOfUtf8(folder.path) / PathOfUtf8(name));
        const std::string file = "trusted key " + key.path + ": ";
        std::string pem;
        // Another name is an error and not skipped, so that a key filed as "site.pem.old" is
        // noticed instead of silently missing.
        if (!IsKeyFileName(name)) {
            *error = file + "not a key file: trusted keys are PEM files named *.pem";
            return false;
        }
        if (!keys.Read(name, kMaxKeyFileBytes, &pem, &cause)) {
            *error = file + cause;
            return false;
        }
        if (pem.size() > kMaxKeyFileBytes) {
            *error = file + "larger than 64 KiB, which no key file is";
            return false;
        }
        if (!ReadTrustedKey(pem, &key, &cause)) {
            *error = file + cause;
            return false;
        }
        policy->keys.push_back(std::move(key));
    }
    // A default folder that is empty, or holds only hidden entries, gets past this and leaves the
    // policy not enforced.
    if (folder.named && policy->keys.empty()) {
        *error = named + "holds no trusted key (*.pem)";
        return false;
    }
    return true;
}

} // namespace

// Reading into a policy already in use replaces its keys, so a signer pointer taken from it
// earlier must not be used afterwards. The folder is kept because CheckImageTrust names it in its
// error.
bool ReadTrustPolicy(const KeyFolder& folder, TrustPolicy* policy, std::string* error) {
    policy->folder = folder.path;
    policy->keys.clear();
    if (!ReadKeys(folder, policy, error)) {
        policy->keys.clear(); // no part of a refused folder is trusted
        return false;
    }
    return true;
}

std::string SignaturePathOf(const std::string& imagePath, const std::string& option) {
    return option.empty() ? imagePath + ".sig" : option;
}

ImageTrust CheckImageTrust(const CheckedImage& image, const TrustPolicy& policy,
                           const std::string& signaturePath) {
    ImageTrust trust;
    // The result keeps its defaults, an empty error and no signer, so Trusted() is true. A
    // signature file is not even looked for.
    if (!policy.Enforced()) {
        return trust;
    }
    const std::string prefix = image.path + ": ";
    std::error_code failure;
    if (!std::filesystem::exists(PathOfUtf8(signaturePath), failure)) {
        trust.error = prefix + "no signature: " + signaturePath + " does not exist";
        return trust;
    }
    std::vector<unsigned char> signature;
    if (std::string cause; !ReadSignature(signaturePath, &signature, &cause)) {
        trust.error = prefix + "its signature " + signaturePath + " cannot be read: " + cause;
        return trust;
    }
    const std::vector<unsigned char> digest = BytesOfHex(image.sha256);
    // Stays true only when no key answers Bad. Keys differ in the form of signature they accept,
    // so Malformed from one says nothing about the others: after one Malformed and one Bad the
    // message is "not by a trusted key".
    bool malformed = true;
    for (const TrustedKey& key : policy.keys) {
        switch (VerifyDigestSignature(key.key, digest, signature)) {
        case SignatureCheck::Good:
            // The loop variable is a reference, so this is the address of the element in
            // policy.keys. It holds only while the policy lives and its keys are not changed.
            trust.signer = &key;
            return trust;
        case SignatureCheck::Bad:
            malformed = false;
            break;
        case SignatureCheck::Malformed:
            break;
        }
    }
    trust.error =
        prefix + (malformed ? "the signature " + signaturePath + " is malformed"
                            : "the signature " + signaturePath + " is not by a trusted key of " +
                                  policy.folder + ", or not of this file");
    return trust;
}
