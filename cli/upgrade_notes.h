// What quarix-cli upgrade tells on stderr beside its report: its own lines, and the rollout's
// notes (the image's lines unless JSON is asked for, the devices a search found, warnings).
#pragma once

#include "rollout/rollout.h"

#include <string>

// "quarix-cli upgrade: LINE" on stderr.
void Tell(const std::string& line);

RolloutNotes ConsoleNotes(bool json);
