// quarix-cli upgrade for one TARGET named alone: a rollout of one device, shown as the dialog
// shows it (its status texts, then the device's line), with or without retries and a journal.
#pragma once

#include "cli/upgrade_request.h"
#include "rollout/request.h"

#include <CLI/CLI.hpp>

// The process exit status: the outcome's own.
int RunSingleUpgrade(const UpgradeRequest& request, const RolloutRequest& rollout,
                     const CLI::App& program);
