// quarix-cli upgrade for several devices: targets gathered from the command line, a list and a
// search, checked, confirmed where a search found them, then upgraded a bounded number at a time.
#pragma once

#include "cli/image_trust.h"
#include "cli/upgrade_request.h"
#include "fleet/targets.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

// targets: those named as arguments, already read. The process exit status.
int RunFleetUpgrade(const UpgradeRequest& request, const std::vector<Target>& targets,
                    const std::string& path, const CLI::App& program, const RequestTrust& trust);
