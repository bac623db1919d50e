// Whether a stream goes to a terminal, where progress drawing makes sense.
#pragma once

#include <cstdio>

bool IsTerminal(std::FILE* stream);

// Lets the terminal behind stream follow cursor movement sequences (on a Windows console they
// must be switched on). False when it cannot.
bool EnableTerminalSequences(std::FILE* stream);
