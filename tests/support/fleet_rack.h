// A rack of simulated devices as a fleet run's targets and image.
#pragma once

#include "fleet/firmware_image.h"
#include "fleet/targets.h"
#include "tests/support/device_rack.h"

#include <vector>

// Every device of the rack, in its order, already resolved.
std::vector<ResolvedTarget> RackTargets(const DeviceRack& rack);

// The rack's firmware file opened and checked as a run checks it; a failure fails the test.
CheckedImage RackImage(const DeviceRack& rack);
