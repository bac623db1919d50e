// Searches against many simulated devices on one segment, in namespaces of its own:
//
//   pc  qs 10.231.0.1/16 ---- dev  qs 10.231.1.1 ... (one address per device)
//
// For each device count and answer spread it prints how many devices were listed and how
// long the search took beyond its quiet time plus the spread of the answers.
// usage: scale-search [--quiet-ms MS] [--rounds N] [--devices N,N...] [--spreads MS,MS...]
#include "net/socket_api.h"
#include "protocol/discovery.h"
#include "tests/netns/netns.h"
#include "tools/devsim/discovery_responder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPcAddress = "10.231.0.1";
// Given both to AddAddresses and to the responder, so the simulated devices start at the first
// address the dev namespace holds.
constexpr const char* kFirstDevice = "10.231.1.1";

struct Settings {
    int quietMs = 2000;
    int rounds = 3;
    std::vector<int> devices = {250, 1000};
    std::vector<int> spreads = {0, 50};
};

// An item that is no number becomes 0, since atoi reports no error. Empty text gives an empty
// list, which Parse refuses.
std::vector<int> NumberList(const char* text) {
    std::vector<int> numbers;
    std::stringstream list(text);
    std::string item;
    while (std::getline(list, item, ',')) {
        numbers.push_back(std::atoi(item.c_str()));
    }
    return numbers;
}

// Reads option and value in pairs. A last option without its value is never looked at by the loop;
// the odd argc test at the end refuses it: "--rounds 5 --devices" makes argc 4.
bool Parse(int argc, char** argv, Settings* settings) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--quiet-ms") {
            settings->quietMs = std::atoi(argv[i + 1]);
        } else if (option == "--rounds") {
            // At least one round must run: with none, the worst round would keep its perfect
            // starting values and the row would pass as complete.
            settings->rounds = std::clamp(std::atoi(argv[i + 1]), 1, 20);
        } else if (option == "--devices") {
            settings->devices = NumberList(argv[i + 1]);
        } else if (option == "--spreads") {
            settings->spreads = NumberList(argv[i + 1]);
        } else {
            return false;
        }
    }
    // The lists are tested for emptiness before max_element is dereferenced, and main relies on
    // that too when it takes the maximum again.
    return argc % 2 == 1 && !settings->devices.empty() && !settings->spreads.empty() &&
           *std::max_element(settings->devices.begin(), settings->devices.end()) <= 4000;
}

// What one search gave: listed is the count CollectDeviceReplies returned, distinct the number of
// different addresses its callback saw.
struct Round {
    int listed = 0;
    int distinct = 0;
    long long beyondMs = 0;
};

// The namespace guard comes first and lives until the return, so the whole search runs inside pc.
Round SearchOnce(const std::string& pc, int quietMs, int spreadMs) {
    InNamespace inside(pc);
    std::set<std::string> seen;
    Round round;
    const auto start = Clock::now();
    round.listed = CollectDeviceReplies(
        kPcAddress, quietMs, [&](const DeviceRecord& record) { seen.insert(record.address); });
    const auto took =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    round.distinct = static_cast<int>(seen.size());
    // The quiet time and the spread are expected waiting, so only the excess counts: 2075 ms with
    // a quiet time of 2000 and a spread of 50 gives 25.
    round.beyondMs = took - quietMs - spreadMs;
    return round;
}

} // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (!Parse(argc, argv, &settings)) {
        std::fputs("usage: scale-search [--quiet-ms MS] [--rounds N] [--devices N,N...] "
                   "[--spreads MS,MS...]\n",
                   stderr);
        return 2;
    }
    if (const std::string reason = TestNetwork::Unavailable(); !reason.empty()) {
        std::fprintf(stderr, "scale-search: %s\n", reason.c_str());
        return 1;
    }
    // A socket per device: a thousand devices need more descriptors than the usual 1024.
    rlimit files{};
    // Raising the soft limit as far as the hard one needs no privilege. It has to happen before a
    // responder starts.
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    // The network is built once, with addresses for the largest count; smaller counts reuse it and
    // differ only in options.devices.
    const int most = *std::max_element(settings.devices.begin(), settings.devices.end());
    TestNetwork network("qscale");
    const std::string pc = network.Add("pc");
    const std::string dev = network.Add("dev");
    // The link is made with no address for dev, whose addresses are then added to the interface
    // "qs". The || chain keeps that order and stops at the first step that fails.
    if (pc.empty() || dev.empty() ||
        !network.Link(pc, std::string(kPcAddress) + "/16", dev, "", "qs") ||
        !network.AddAddresses(dev, "qs", kFirstDevice, most, 16)) {
        std::fputs("scale-search: cannot build the namespaces\n", stderr);
        return 1;
    }
    // Read here only to label the results; the limit itself is applied by the preloaded
    // setsockopt.
    const char* cap = std::getenv("QUARIX_RCVBUF_CAP");
    std::printf("receive buffer: %s; quiet time %d ms; %d rounds each, worst round shown\n",
                cap != nullptr ? (std::string("asked 4 MiB, held to ") + cap + " bytes").c_str()
                               : "asked 4 MiB, capped by this system's net.core.rmem_max",
                settings.quietMs, settings.rounds);
    std::printf("%8s  %9s  %12s  %22s\n", "devices", "spread", "listed", "beyond quiet+spread");

    int failures = 0;
    for (const int count : settings.devices) {
        for (const int spread : settings.spreads) {
            // Declared outside the inner block so that it outlives the namespace guard: the
            // devices keep answering after this thread has left dev, and are destroyed before the
            // next spread starts its own.
            std::unique_ptr<DiscoveryResponder> responder;
            {
                InNamespace inside(dev);
                DiscoveryResponderOptions options;
                options.firstAddress = kFirstDevice;
                options.devices = count;
                options.answerJitterMs = spread;
                responder = std::make_unique<DiscoveryResponder>(options);
                if (!inside.Entered() || !responder->Start()) {
                    std::fputs("scale-search: the simulated devices did not start\n", stderr);
                    return 1;
                }
            }
            // Starts from a perfect result, which the rounds can only worsen: with 250 devices,
            // rounds listing 250, 248 and 250 show 248. Each column keeps its own worst, so one
            // row may mix values from different rounds.
            Round worst{count, count, 0};
            for (int round = 0; round < settings.rounds; ++round) {
                const Round r = SearchOnce(pc, settings.quietMs, spread);
                worst.listed = std::min(worst.listed, r.listed);
                worst.distinct = std::min(worst.distinct, r.distinct);
                worst.beyondMs = std::max(worst.beyondMs, r.beyondMs);
            }
            // Both counts must match: 250 listed with only 249 different addresses is a failure,
            // although the printed column then reads 250/250.
            const bool complete = worst.listed == count && worst.distinct == count;
            failures += complete ? 0 : 1;
            std::printf("%8d  %6d ms  %5d/%-6d  %19lld ms\n", count, spread, worst.listed, count,
                        worst.beyondMs);
            // Shows each row as soon as it is measured, even when stdout is a pipe and would be
            // buffered in full.
            std::fflush(stdout);
        }
    }
    // 3 means that some row was incomplete, apart from 1 for a setup that failed and 2 for wrong
    // usage.
    return failures == 0 ? 0 : 3;
}
