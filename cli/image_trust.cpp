/*
 * Turns the request's key folder into a policy and judges the image by it; a failed read is
 * carried in RequestTrust::error until TrustRunImage returns it.
 */
#include "cli/image_trust.h"

#include "report/fleet_report.h"

#include <cstdio>

RequestTrust ReadRequestTrust(const UpgradeRequest& request) {
    RequestTrust trust;
    ReadTrustPolicy(ChooseKeyFolder(request.trustedKeys), &trust.policy, &trust.error);
    return trust;
}

void SayWhetherUnchecked(const UpgradeRequest& request, const RequestTrust& trust) {
    // An unreadable policy gets no notice here, since TrustRunImage reports that error itself.
    if (!request.json && trust.error.empty() && !trust.policy.Enforced()) {
        std::fprintf(stderr, "%s\n", kUncheckedImageLine);
    }
}

ImageTrust TrustRunImage(const UpgradeRequest& request, const RequestTrust& trust,
                         CheckedImage* image) {
    if (!trust.error.empty()) {
        return {nullptr, trust.error};
    }
    ImageTrust verdict =
        CheckImageTrust(*image, trust.policy, SignaturePathOf(image->path, request.signature));
    if (verdict.signer != nullptr) {
        // Without a signer, signedBy keeps its earlier value.
        image->signedBy = verdict.signer->fingerprint;
    }
    return verdict;
}
