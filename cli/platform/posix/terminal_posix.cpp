/*
 * Terminal checks rest on isatty alone; cursor sequences need no switching on here.
 */
#include "cli/terminal.h"

#include <unistd.h>

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

bool EnableTerminalSequences(std::FILE* stream) {
    return IsTerminal(stream);
}
