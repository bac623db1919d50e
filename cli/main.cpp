#include "arguments.h"
#include "commands.h"
#include "socket_api.h"

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: quarix-cli <command> [options]\n"
    "\n"
    "commands:\n"
    "  interfaces                     list this PC's local IPv4 interface addresses\n"
    "  search [--quiet-ms MS] [--json] LOCAL_ADDRESS\n"
    "                                 find the devices that answer through LOCAL_ADDRESS\n"
    "  upgrade [--port N] [--reply-timeout SECONDS] [--json] ADDRESS FILE\n"
    "                                 load FILE into the device at ADDRESS\n"
    "\n"
    "  --help, --version\n";

struct Command {
    std::string_view name;
    int (*run)(std::span<const std::string_view>);
};

constexpr Command kCommands[] = {
    {"upgrade", RunUpgradeCommand},
    {"search", RunSearchCommand},
    {"interfaces", RunInterfacesCommand},
};

int Dispatch(std::span<const std::string_view> args) {
    if (args.empty()) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    if (args[0] == "--version") {
        std::puts("quarix-cli " QUARIX_VERSION);
        return kExitOk;
    }
    for (const Command& command : kCommands) {
        if (args[0] == command.name) {
            return command.run(args.subspan(1));
        }
    }
    std::fprintf(stderr, "quarix-cli: unknown command '%.*s'\n\n%s",
                 static_cast<int>(args[0].size()), args[0].data(), kUsage);
    return kExitUsage;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = Utf8Arguments(argc, argv);
    const std::vector<std::string_view> args(arguments.begin(), arguments.end());
    StartSocketLibrary();
    int status = Dispatch(args);
    StopSocketLibrary();
    return status;
}
