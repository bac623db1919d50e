/*
 * Starts a device on port 0, so the system picks a free one; the port is read before the device is
 * destroyed.
 */
#include "tests/support/unused_port.h"

#include "tools/devsim/boot_service.h"

#include <gtest/gtest.h>

uint16_t UnusedPort() {
    BootService device({.port = 0});
    EXPECT_TRUE(device.Start());
    return device.Port();
}
