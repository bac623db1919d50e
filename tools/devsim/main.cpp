// quarix-devsim: simulated devices on loopback (or any local address) for demos and tests.
#include "boot_service.h"
#include "discovery_responder.h"
#include "socket_api.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct DevsimConfig {
    std::string address = "127.0.0.1";
    uint16_t port = DEFAULT_DEVICE_PORT;
    int devices = 1;
    BootServiceOptions boot;
    bool discoveryOn = true;
    DiscoveryResponderOptions discovery;
};

// Strict decimal: the whole text, within [min, max].
bool ParseNumber(const char* text, long long min, long long max, long long* value) {
    if (*text == '\0') {
        return false;
    }
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    if (*end != '\0' || parsed < min || parsed > max) {
        return false;
    }
    *value = parsed;
    return true;
}

template <typename T> bool SetNumber(const char* text, long long min, long long max, T* field) {
    long long value = 0;
    if (!ParseNumber(text, min, max, &value)) {
        return false;
    }
    *field = static_cast<T>(value);
    return true;
}

constexpr long long kIntMax = 0x7FFFFFFF;

struct Option {
    const char* name;
    const char* value; // placeholder in the usage text; nullptr for a flag
    const char* help;
    bool (*apply)(DevsimConfig& config, const char* value);
};

const Option kOptions[] = {
    {"--address", "A", "first device address (default 127.0.0.1)",
     [](DevsimConfig& c, const char* v) {
         c.address = v;
         return inet_addr(v) != INADDR_NONE;
     }},
    {"--port", "P", "boot service TCP port of every device (default 9500, 0: any free port)",
     [](DevsimConfig& c, const char* v) { return SetNumber(v, 0, 65535, &c.port); }},
    {"--devices", "N", "simulate N devices on A, A+1, ... (default 1)",
     [](DevsimConfig& c, const char* v) { return SetNumber(v, 1, 1024, &c.devices); }},
    {"--store", "DIR", "keep each image as a file in DIR (default: log size and SHA-256 only)",
     [](DevsimConfig& c, const char* v) {
         c.boot.storeFolder = v;
         return *v != '\0';
     }},
    {"--no-digest", nullptr, "skip the SHA-256 of each image (throughput benchmarks)",
     [](DevsimConfig& c, const char*) {
         c.boot.digest = false;
         return true;
     }},
    {"--reject", "STATUS", "answer with this non-zero status word",
     [](DevsimConfig& c, const char* v) {
         return SetNumber(v, 1, 0xFFFFFFFFLL, &c.boot.behaviour.status);
     }},
    {"--wrong-magic", nullptr, "answer with a wrong magic",
     [](DevsimConfig& c, const char*) {
         c.boot.behaviour.wrongMagic = true;
         return true;
     }},
    {"--no-reply", nullptr, "never answer, keep the connection open",
     [](DevsimConfig& c, const char*) {
         c.boot.behaviour.verdict = BootVerdict::NoReply;
         return true;
     }},
    {"--close", nullptr, "close the connection instead of answering",
     [](DevsimConfig& c, const char*) {
         c.boot.behaviour.verdict = BootVerdict::Close;
         return true;
     }},
    {"--half-reply", nullptr, "send only 4 bytes of the verdict, then silence",
     [](DevsimConfig& c, const char*) {
         c.boot.behaviour.verdict = BootVerdict::HalfReply;
         return true;
     }},
    {"--reply-delay", "MS", "wait MS before answering",
     [](DevsimConfig& c, const char* v) {
         return SetNumber(v, 0, kIntMax, &c.boot.behaviour.replyDelayMs);
     }},
    {"--read-rate", "BYTES_PER_S", "read the image at most this fast",
     [](DevsimConfig& c, const char* v) {
         return SetNumber(v, 1, kIntMax, &c.boot.behaviour.readRateBytesPerSecond);
     }},
    {"--stall", "MS", "stop reading for MS in the middle of the image",
     [](DevsimConfig& c, const char* v) {
         return SetNumber(v, 1, kIntMax, &c.boot.behaviour.stallMs);
     }},
    {"--stall-after", "BYTES", "where the stall begins (default half the image)",
     [](DevsimConfig& c, const char* v) {
         return SetNumber(v, 0, 0xFFFFFFFFLL, &c.boot.behaviour.stallAfterBytes);
     }},
    {"--reset-after", "BYTES", "reset the connection after BYTES of the image",
     [](DevsimConfig& c, const char* v) {
         return SetNumber(v, 0, 0xFFFFFFFFLL, &c.boot.behaviour.resetAfterBytes);
     }},
    {"--no-discovery", nullptr, "do not answer discovery requests",
     [](DevsimConfig& c, const char*) {
         c.discoveryOn = false;
         return true;
     }},
    {"--reply-to", "requester|group", "where discovery replies go (default requester)",
     [](DevsimConfig& c, const char* v) {
         const std::string_view to = v;
         c.discovery.replyTo =
             to == "group" ? DiscoveryReplyTo::Group : DiscoveryReplyTo::Requester;
         return to == "group" || to == "requester";
     }},
    {"--answer", "KIND",
     "discovery reply: normal, none, wrong-magic, swapped-magic, other-nonce, short, long, "
     "no-terminator, big-port, twice",
     [](DevsimConfig& c, const char* v) {
         const std::optional<DiscoveryAnswer> answer = ParseDiscoveryAnswer(v);
         c.discovery.answer = answer.value_or(DiscoveryAnswer::Normal);
         return answer.has_value();
     }},
    {"--answer-delay", "MS", "wait MS before each discovery reply",
     [](DevsimConfig& c, const char* v) {
         return SetNumber(v, 0, kIntMax, &c.discovery.answerDelayMs);
     }},
    {"--answer-jitter", "MS", "and a further 0..MS, drawn per reply",
     [](DevsimConfig& c, const char* v) {
         return SetNumber(v, 0, kIntMax, &c.discovery.answerJitterMs);
     }},
    {"--report-address", "TEXT", "address text in the replies (default each device's own)",
     [](DevsimConfig& c, const char* v) {
         c.discovery.reportAddress = v;
         return true;
     }},
    {"--report-port", "N", "port in the replies (default the boot port)",
     [](DevsimConfig& c, const char* v) {
         int32_t port = 0;
         if (!SetNumber(v, -kIntMax - 1, kIntMax, &port)) {
             return false;
         }
         c.discovery.reportPort = port;
         return true;
     }},
};

void PrintUsage(std::FILE* out) {
    std::fputs("usage: quarix-devsim [options]\n\noptions:\n", out);
    for (const Option& option : kOptions) {
        const std::string left =
            std::string(option.name) + (option.value ? std::string(" ") + option.value : "");
        std::fprintf(out, "  %-24s %s\n", left.c_str(), option.help);
    }
    std::fputs(
        "  --help\n\nPrints \"ready\" on stderr once listening; SIGINT or SIGTERM stops it.\n",
        out);
}

// 0 parsed, 1 --help shown, 2 usage error.
int ParseArguments(int argc, char** argv, DevsimConfig* config) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--help" || argument == "-h") {
            PrintUsage(stdout);
            return 1;
        }
        const Option* match = nullptr;
        for (const Option& option : kOptions) {
            if (argument == option.name) {
                match = &option;
            }
        }
        if (match == nullptr) {
            std::fprintf(stderr, "quarix-devsim: unknown option '%s'\n", argv[i]);
            return 2;
        }
        const char* value = "";
        if (match->value != nullptr) {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "quarix-devsim: %s needs a value %s\n", match->name,
                             match->value);
                return 2;
            }
            value = argv[++i];
        }
        if (!match->apply(*config, value)) {
            std::fprintf(stderr, "quarix-devsim: bad value '%s' for %s\n", value, match->name);
            return 2;
        }
    }
    return 0;
}

volatile std::sig_atomic_t g_stopRequested = 0;

void RequestStop(int) {
    g_stopRequested = 1;
}

struct Device {
    std::unique_ptr<BootService> boot;
};

std::string NthAddress(const std::string& first, int n) {
    in_addr address{};
    address.s_addr = htonl(ntohl(inet_addr(first.c_str())) + static_cast<uint32_t>(n));
    return inet_ntoa(address);
}

bool StartDevices(const DevsimConfig& config, std::vector<Device>* devices) {
    for (int n = 0; n < config.devices; ++n) {
        BootServiceOptions boot = config.boot;
        boot.address = NthAddress(config.address, n);
        boot.port = config.port;
        Device device{std::make_unique<BootService>(boot)};
        if (!device.boot->Start()) {
            return false;
        }
        devices->push_back(std::move(device));
    }
    return true;
}

// One responder answers for all devices: they share a segment and hear the same requests.
bool StartDiscovery(const DevsimConfig& config, const std::vector<Device>& devices,
                    std::unique_ptr<DiscoveryResponder>* responder) {
    if (!config.discoveryOn) {
        return true;
    }
    DiscoveryResponderOptions options = config.discovery;
    options.firstAddress = config.address;
    options.devices = config.devices;
    options.bootPorts.clear();
    for (const Device& device : devices) {
        options.bootPorts.push_back(device.boot->Port());
    }
    options.log = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    *responder = std::make_unique<DiscoveryResponder>(options);
    return (*responder)->Start();
}

} // namespace

int main(int argc, char** argv) {
    // Log lines are read as they happen (tests wait for "ready"); some C runtimes buffer
    // stderr when it goes to a file or a pipe.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    DevsimConfig config;
    if (int parsed = ParseArguments(argc, argv, &config); parsed != 0) {
        return parsed == 1 ? 0 : 2;
    }
    if (!config.boot.storeFolder.empty()) {
        std::error_code error;
        std::filesystem::create_directories(config.boot.storeFolder, error);
    }
    StartSocketLibrary();
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);

    std::vector<Device> devices;
    std::unique_ptr<DiscoveryResponder> responder;
    int status = 0;
    if (StartDevices(config, &devices) && StartDiscovery(config, devices, &responder)) {
        std::fputs("ready\n", stderr);
        while (!g_stopRequested) {
            SleepMilliseconds(100);
        }
        std::fputs("stopping\n", stderr);
    } else {
        status = 1;
    }
    responder.reset();
    devices.clear();
    StopSocketLibrary();
    return status;
}
