#include "cli/arguments.h"
#include "utf16/utf16.h"

#include <windows.h>

#include <shellapi.h>

// argv holds the ANSI code page's version, which loses file names outside it; the wide
// command line has them all.
std::vector<std::string> Utf8Arguments(int, char**) {
    std::vector<std::string> arguments;
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) {
        return arguments;
    }
    for (int i = 1; i < count; ++i) {
        arguments.push_back(Narrow(wide[i]));
    }
    LocalFree(wide);
    return arguments;
}
