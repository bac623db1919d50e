#include "cli/arguments.h"

// POSIX systems pass the bytes as typed; Quarix expects UTF-8 locales.
std::vector<std::string> Utf8Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + 1, argv + argc);
}
