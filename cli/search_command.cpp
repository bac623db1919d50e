#include "commands.h"

#include "discovery.h"
#include "json.h"
#include "options.h"
#include "printable_text.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage = "usage: quarix-cli search [--quiet-ms MS] [--json] LOCAL_ADDRESS\n";
constexpr int kExitNoSocket = 3;
constexpr int kDefaultQuietMs = 2000;
constexpr long long kMaxQuietMs = 3600000;

struct SearchArguments {
    std::string localAddress;
    int quietMs = kDefaultQuietMs;
    bool json = false;
};

bool ParseArguments(std::span<const std::string_view> args, SearchArguments* parsed) {
    bool haveAddress = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            parsed->json = true;
        } else if (args[i] == "--quiet-ms") {
            long long ms = 0;
            if (i + 1 == args.size() || !ParseInteger(args[i + 1], 0, kMaxQuietMs, &ms)) {
                std::fputs("quarix-cli search: --quiet-ms needs a number of milliseconds "
                           "from 0 to 3600000\n",
                           stderr);
                return false;
            }
            parsed->quietMs = static_cast<int>(ms);
            ++i;
        } else if (!args[i].empty() && args[i][0] == '-') {
            std::fprintf(stderr, "quarix-cli search: unknown option '%.*s'\n",
                         static_cast<int>(args[i].size()), args[i].data());
            return false;
        } else if (!haveAddress) {
            parsed->localAddress = std::string(args[i]);
            haveAddress = true;
        } else {
            std::fputs("quarix-cli search: only one local address may be given\n", stderr);
            return false;
        }
    }
    if (!haveAddress) {
        std::fputs("quarix-cli search: the local address to search through is missing\n", stderr);
    }
    return haveAddress;
}

} // namespace

int RunSearchCommand(std::span<const std::string_view> args) {
    SearchArguments parsed;
    if (!ParseArguments(args, &parsed)) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }

    // Rows are printed as they arrive, like the dialog's list fills; JSON waits for the end.
    std::vector<DeviceRecord> devices;
    int sequence = 0;
    const int found = CollectDeviceReplies(
        parsed.localAddress.c_str(), parsed.quietMs, [&](const DeviceRecord& record) {
            if (parsed.json) {
                devices.push_back(record);
            } else {
                if (sequence == 0) {
                    std::printf("%-8s  %-32s  %s\n", "Sequence", "IP Address", "Port");
                }
                std::printf("%-8d  %-32s  %d\n", ++sequence, PrintableText(record.address).c_str(),
                            record.port);
            }
        });
    if (found < 0) {
        std::fprintf(stderr,
                     "quarix-cli search: cannot open the search socket on %s UDP port %u "
                     "(not an address of this PC, or the port is already in use there, "
                     "e.g. by another search)\n",
                     parsed.localAddress.c_str(), static_cast<unsigned>(DISCOVERY_REPLY_PORT));
        return kExitNoSocket;
    }
    if (found == 0 && !parsed.json) {
        std::fprintf(stderr, "quarix-cli search: no device answered through %s\n",
                     parsed.localAddress.c_str());
    }
    if (parsed.json) {
        std::string out = "[";
        for (size_t i = 0; i < devices.size(); ++i) {
            out += i == 0 ? "\n" : ",\n";
            out += "  {\"sequence\": " + std::to_string(i + 1) +
                   ", \"address\": " + JsonString(PrintableText(devices[i].address)) +
                   ", \"port\": " + std::to_string(devices[i].port) + "}";
        }
        out += devices.empty() ? "]" : "\n]";
        std::puts(out.c_str());
    }
    return kExitOk;
}
