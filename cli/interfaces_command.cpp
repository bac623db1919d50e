#include "commands.h"

#include "local_addresses.h"

#include <cstdio>

int RunInterfacesCommand(std::span<const std::string_view> args) {
    if (!args.empty()) {
        std::fputs("usage: quarix-cli interfaces\n", stderr);
        return kExitUsage;
    }
    for (const std::string& address : LocalInterfaceAddresses()) {
        std::puts(address.c_str());
    }
    return kExitOk;
}
