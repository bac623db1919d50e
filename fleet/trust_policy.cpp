#include "fleet/trust_policy.h"

#include "base/utf8_path.h"
#include "fleet/key_folder.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

namespace {

// RSA 8192 makes 1024 bytes, a DER P-256 signature at most 72: anything far larger is none,
// and is not read into memory whole.
constexpr std::streamsize kMaxSignatureBytes = 4096;
constexpr std::streamsize kMaxKeyFileBytes = 65536;

// At most limit + 1 bytes of the file, so that a larger one shows; false when it cannot be read.
bool ReadSmallFile(const std::string& path, std::streamsize limit, std::string* bytes) {
    std::ifstream in(PathOfUtf8(path), std::ios::binary);
    if (!in) {
        return false;
    }
    bytes->resize(static_cast<size_t>(limit) + 1);
    in.read(bytes->data(), limit + 1);
    bytes->resize(static_cast<size_t>(in.gcount()));
    return !in.bad();
}

std::vector<unsigned char> BytesOfHex(const std::string& hex) {
    std::vector<unsigned char> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

bool IsKeyFile(const std::filesystem::directory_entry& entry) {
    std::error_code ignored;
    return entry.path().extension() == ".pem" && entry.is_regular_file(ignored);
}

} // namespace

KeyFolder ChooseKeyFolder(const std::string& option) {
    if (!option.empty()) {
        return {option, true};
    }
    if (std::string named = EnvironmentText(kKeyFolderVariable); !named.empty()) {
        return {named, true};
    }
    return {DefaultKeyFolder(), false};
}

bool ReadTrustPolicy(const KeyFolder& folder, TrustPolicy* policy, std::string* error) {
    policy->folder = folder.path;
    policy->keys.clear();
    std::error_code failure;
    const std::filesystem::path path = PathOfUtf8(folder.path);
    if (!std::filesystem::is_directory(path, failure)) {
        if (!folder.named && !std::filesystem::exists(path, failure)) {
            return true; // no default folder: no policy
        }
        *error = "trusted keys " + folder.path + ": no such folder";
        return false;
    }
    std::string cause;
    if (!KeptFromOthers(folder.path, &cause)) {
        *error = "trusted keys " + folder.path + ": refused, since " + cause;
        return false;
    }
    std::vector<std::filesystem::path> files;
    for (std::filesystem::directory_iterator entry(path, failure), end; !failure && entry != end;
         entry.increment(failure)) {
        if (IsKeyFile(*entry)) {
            files.push_back(entry->path());
        }
    }
    if (failure) {
        *error = "trusted keys " + folder.path + ": cannot be listed: " + failure.message();
        return false;
    }
    std::sort(files.begin(), files.end());
    for (const std::filesystem::path& file : files) {
        TrustedKey key;
        key.path = Utf8OfPath(file);
        std::string pem;
        if (!KeptFromOthers(key.path, &cause)) {
            *error = "trusted key " + key.path + ": refused, since " + cause;
            return false;
        }
        if (!ReadSmallFile(key.path, kMaxKeyFileBytes, &pem)) {
            *error = "trusted key " + key.path + ": cannot be read";
            return false;
        }
        if (!ReadTrustedKey(pem, &key, &cause)) {
            *error = "trusted key " + key.path + ": " + cause;
            return false;
        }
        policy->keys.push_back(std::move(key));
    }
    return true;
}

std::string SignaturePathOf(const std::string& imagePath, const std::string& option) {
    return option.empty() ? imagePath + ".sig" : option;
}

ImageTrust CheckImageTrust(const CheckedImage& image, const TrustPolicy& policy,
                           const std::string& signaturePath) {
    ImageTrust trust;
    if (!policy.Enforced()) {
        return trust;
    }
    const std::string prefix = image.path + ": ";
    std::error_code failure;
    if (!std::filesystem::exists(PathOfUtf8(signaturePath), failure)) {
        trust.error = prefix + "no signature: " + signaturePath + " does not exist";
        return trust;
    }
    std::string bytes;
    if (!ReadSmallFile(signaturePath, kMaxSignatureBytes, &bytes)) {
        trust.error = prefix + "its signature " + signaturePath + " cannot be read";
        return trust;
    }
    const std::vector<unsigned char> signature(bytes.begin(), bytes.end());
    const std::vector<unsigned char> digest = BytesOfHex(image.sha256);
    bool malformed = true;
    for (const TrustedKey& key : policy.keys) {
        switch (VerifyDigestSignature(key.key, digest, signature)) {
        case SignatureCheck::Good:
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
