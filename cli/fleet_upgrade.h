// quarix-cli upgrade for several devices: targets gathered from the command line, a list and a
// search, checked, confirmed where a search found them, then upgraded a bounded number at a time.
#pragma once

#include "cli/upgrade_request.h"
#include "rollout/request.h"

#include <CLI/CLI.hpp>

// The process exit status.
int RunFleetUpgrade(const UpgradeRequest& request, const RolloutRequest& rollout,
                    const CLI::App& program);
