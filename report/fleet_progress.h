// What a fleet run shows while it goes: a line per running device and an overall line, the
// same in a terminal's panel and in a window.
#pragma once

#include "fleet/run_types.h"

#include <string>

// "connecting", " 42%  1.5 MiB / 3.0 MiB  700.0 KiB/s", "waiting for the device's verdict, 12 s"
// or "Restarting (12 s)" (since its verdict, while its return check waits).
std::string RunningDeviceText(const RunningDevice& device);

// "5 of 20 devices done, 4 running", with ", 3 restarting" while return checks wait and
// ", 1 failed" once a device failed; once the user's first interrupt came, what happens now
// and what the next one does: cutBy names it ("Ctrl-C again", a window's button).
std::string FleetProgressLine(const FleetSnapshot& snapshot, const std::string& cutBy);
