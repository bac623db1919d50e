// Whether a stream goes to a terminal, where progress drawing makes sense.
#pragma once

#include <cstdio>

bool IsTerminal(std::FILE* stream);
