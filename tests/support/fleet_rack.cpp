/*
 * Turns a started rack into a fleet run's input; the numeric address serves as both the target's
 * host and its resolved address.
 */
#include "tests/support/fleet_rack.h"

#include <gtest/gtest.h>

#include <string>

std::vector<ResolvedTarget> RackTargets(const DeviceRack& rack) {
    std::vector<ResolvedTarget> targets;
    for (size_t i = 0; i < rack.Size(); ++i) {
        targets.push_back(
            {{DeviceRack::Address(i), rack.Device(i).Port()}, DeviceRack::Address(i)});
    }
    return targets;
}

CheckedImage RackImage(const DeviceRack& rack) {
    CheckedImage image;
    std::string error;
    // Not fatal: the image is returned even when the check failed.
    EXPECT_TRUE(CheckImage(rack.File(), &image, &error)) << error;
    return image;
}
