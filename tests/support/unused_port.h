// Ports for tests that need nobody listening.
#pragma once

#include <cstdint>

// A port on 127.0.0.1 that a simulated device held a moment ago and nobody listens on now.
uint16_t UnusedPort();
