// The upgrade's policy on signed images, as --trusted-keys, QUARIX_TRUSTED_KEYS or the default
// key folder set it, and its check of the run's image before any device is contacted.
#pragma once

#include "cli/upgrade_request.h"
#include "fleet/trust_policy.h"

#include <string>

struct RequestTrust {
    TrustPolicy policy;
    std::string error; // "" once the policy was read
};

RequestTrust ReadRequestTrust(const UpgradeRequest& request);

// Says on stderr, in text mode, that the image goes out unchecked when no trusted key is
// installed: a technician who meant to check it learns so before any device is sent it.
void SayWhetherUnchecked(const UpgradeRequest& request, const RequestTrust& trust);

// Whether the checked image (its digest taken) may be sent under the policy, with the
// signature --signature names or FILE.sig. Sets image->signedBy.
ImageTrust TrustRunImage(const UpgradeRequest& request, const RequestTrust& trust,
                         CheckedImage* image);
