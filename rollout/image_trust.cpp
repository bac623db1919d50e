/*
 * Turns the trusted keys' folder into a policy and holds a run's image to it. An error in reading
 * the policy refuses nothing by itself: it travels in RequestTrust until TrustRunImage returns it
 * as the verdict. CheckRunImage goes from file to digest to signature and stops at the first
 * failure; what it fills in is what ImageLines puts into words.
 */
#include "rollout/image_trust.h"

#include "report/fleet_report.h"

RequestTrust ReadRequestTrust(const std::string& trustedKeys) {
    RequestTrust trust;
    ReadTrustPolicy(ChooseKeyFolder(trustedKeys), &trust.policy, &trust.error);
    return trust;
}

ImageTrust TrustRunImage(const std::string& signature, const RequestTrust& trust,
                         CheckedImage* image) {
    // The policy's own error becomes the verdict's, so that CheckRunImage has a cause to give with
    // its refusal.
    if (!trust.error.empty()) {
        return {nullptr, trust.error};
    }
    ImageTrust verdict =
        CheckImageTrust(*image, trust.policy, SignaturePathOf(image->path, signature));
    // A verdict may come without a signer; signedBy is then left as it was.
    if (verdict.signer != nullptr) {
        image->signedBy = verdict.signer->fingerprint;
    }
    return verdict;
}

std::optional<ImageRefusal> RefuseUncheckedSignature(const RequestTrust& trust,
                                                     const std::string& signature) {
    // A policy with an error passes here, since TrustRunImage tells that error later. With the
    // policy read and no key in it, "a.sig" is refused and an empty signature is not.
    if (trust.error.empty() && !trust.policy.Enforced() && !signature.empty()) {
        return ImageRefusal{RolloutRefusal::BadRequest,
                            "--signature: there is no trusted key to check it with in " +
                                trust.policy.folder};
    }
    return std::nullopt;
}

std::optional<ImageRefusal> CheckRunImage(const std::string& path, const std::string& sha256,
                                          const std::string& signature, const RequestTrust& trust,
                                          CheckedImage* image, ImageTrust* signer) {
    std::string error;
    // The order matters: the digest compared is the one CheckImage has just put into
    // image->sha256.
    if (!CheckImage(path, image, &error) ||
        !IsExpectedDigest(path, image->sha256, sha256, &error)) {
        return ImageRefusal{RolloutRefusal::Image, error};
    }
    *signer = TrustRunImage(signature, trust, image);
    if (!signer->Trusted()) {
        return ImageRefusal{RolloutRefusal::Untrusted, signer->error};
    }
    return std::nullopt;
}

std::vector<std::string> ImageLines(const RequestTrust& trust, const CheckedImage& image,
                                    const ImageTrust& signer) {
    std::vector<std::string> lines;
    if (trust.error.empty() && !trust.policy.Enforced()) {
        // A technician who meant the image to be checked learns so before any device is sent it.
        lines.push_back(kUncheckedImageLine);
    }
    if (!image.sha256.empty()) {
        lines.push_back(ImageDigestLine(image.path, image.sha256));
    }
    if (signer.signer != nullptr) {
        lines.push_back(SignedByLine(signer.signer->path, image.signedBy));
    }
    return lines;
}
