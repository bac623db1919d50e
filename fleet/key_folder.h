// The platform's side of the trusted keys: where they are kept, the environment, and whether
// others than the PC's administrators could have changed them.
#pragma once

#include <string>

// /etc/quarix/trusted-keys; on Windows %ProgramData%\Quarix\trusted-keys.
std::string DefaultKeyFolder();

// The value of the environment variable name, as UTF-8; "" when it is not set.
std::string EnvironmentText(const char* name);

// False, with *cause, when someone other than the owner of the file or folder at path (UTF-8)
// and the system's administrators (root; on Windows Administrators and SYSTEM) may change it,
// or when that cannot be told.
bool KeptFromOthers(const std::string& path, std::string* cause);
