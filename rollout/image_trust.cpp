#include "rollout/image_trust.h"

RequestTrust ReadRequestTrust(const std::string& trustedKeys) {
    RequestTrust trust;
    ReadTrustPolicy(ChooseKeyFolder(trustedKeys), &trust.policy, &trust.error);
    return trust;
}

ImageTrust TrustRunImage(const std::string& signature, const RequestTrust& trust,
                         CheckedImage* image) {
    if (!trust.error.empty()) {
        return {nullptr, trust.error};
    }
    ImageTrust verdict =
        CheckImageTrust(*image, trust.policy, SignaturePathOf(image->path, signature));
    if (verdict.signer != nullptr) {
        image->signedBy = verdict.signer->fingerprint;
    }
    return verdict;
}
