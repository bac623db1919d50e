// quarix-cli as a function: its command line read and the chosen command run, for the program
// and for tests that run commands in-process.
#pragma once

#include <string>
#include <vector>

// arguments: UTF-8, without the program name. The process exit status, before the report's
// own check (StatusAfterReport).
int RunQuarixCli(const std::vector<std::string>& arguments);
