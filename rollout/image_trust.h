// A rollout's policy on signed images, as the key folder named, QUARIX_TRUSTED_KEYS or the
// default key folder set it, and its check of the run's image before any device is contacted:
// the same for a run, its dry run and `quarix-cli verify`.
#pragma once

#include "fleet/firmware_image.h"
#include "fleet/trust_policy.h"
#include "rollout/refusal.h"

#include <optional>
#include <string>
#include <vector>

struct RequestTrust {
    TrustPolicy policy;
    std::string error; // "" once the policy was read
};

// trustedKeys: the folder asked for; empty: QUARIX_TRUSTED_KEYS, else the default folder.
RequestTrust ReadRequestTrust(const std::string& trustedKeys);

// Whether the checked image (its digest taken) may be sent under the policy, with the
// signature at signature (empty: the image's path and ".sig"). Sets image->signedBy.
ImageTrust TrustRunImage(const std::string& signature, const RequestTrust& trust,
                         CheckedImage* image);

// Why an image may not go out, found before the first connection.
struct ImageRefusal {
    RolloutRefusal refusal;
    std::string message;
};

// A signature named (signature not empty) while no trusted key is there to check it with: the
// check asked for cannot be made.
std::optional<ImageRefusal> RefuseUncheckedSignature(const RequestTrust& trust,
                                                     const std::string& signature);

// The image at path opened and digested in one pass into *image, held against sha256 (empty:
// any), and its signature (empty: path and ".sig") checked under the policy, into *signer.
std::optional<ImageRefusal> CheckRunImage(const std::string& path, const std::string& sha256,
                                          const std::string& signature, const RequestTrust& trust,
                                          CheckedImage* image, ImageTrust* signer);

// What a run tells of the image it checked: that no key checks it, its digest line, its
// signer's line, as far as they are known.
std::vector<std::string> ImageLines(const RequestTrust& trust, const CheckedImage& image,
                                    const ImageTrust& signer);
