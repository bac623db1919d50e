// What a fleet run shows while it goes: a line per running device and an overall line, the
// same in a terminal's panel and in a window.
#pragma once

#include "fleet/run_types.h"

#include <string>
#include <vector>

// "connecting", " 42%  1.5 MiB / 3.0 MiB  700.0 KiB/s", "waiting for the device's verdict, 12 s"
// or "Restarting (12 s)" (since its verdict, while its return check waits).
std::string RunningDeviceText(const RunningDevice& device);

// "5 of 20 devices done, 4 running", with ", 3 restarting" while return checks wait and
// ", 1 failed" once a device failed; while the canary runs, "Canary 192.168.5.163:9500 first,
// then 19 more: " before it. Once the user's first interrupt came, what happens now, what the
// next one does: cutBy names it ("Ctrl-C again", a window's button).
std::string FleetProgressLine(const FleetSnapshot& snapshot, const std::string& cutBy);

// The panel's overall line: FleetProgressLine, while stopping the tally so far ("; 12 of 50
// upgraded, 1 failed"), and the run's pace, "; 1:05 elapsed, 12.5 MiB/s, about 2:10 left"
// (the time left once it can be told, never while stopping).
std::string FleetPanelLine(const FleetSnapshot& snapshot, const std::string& cutBy);

// "0:42", "1:05:09": a duration in whole seconds.
std::string ElapsedText(double seconds);
