// A rollout's policy on signed images, as the key folder named, QUARIX_TRUSTED_KEYS or the
// default key folder set it, and its check of the run's image before any device is contacted.
#pragma once

#include "fleet/firmware_image.h"
#include "fleet/trust_policy.h"

#include <string>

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
