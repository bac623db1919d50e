// The subcommands of quarix-cli. Each takes the arguments after its own name and
// returns the process exit status.
#pragma once

#include <span>
#include <string_view>

// Exit statuses shared by every subcommand.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 2;

int RunUpgradeCommand(std::span<const std::string_view> args);
int RunSearchCommand(std::span<const std::string_view> args);
int RunInterfacesCommand(std::span<const std::string_view> args);
