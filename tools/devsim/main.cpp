// quarix-devsim: simulated devices on loopback (or any local address) for demos and tests.
#include "base/printable_text.h"
#include "net/address_text.h"
#include "net/socket_api.h"
#include "options/command_line.h"
#include "options/options.h"
#include "tools/devsim/behaviour_items.h"
#include "tools/devsim/boot_service.h"
#include "tools/devsim/discovery_responder.h"
#include "tools/devsim/log_line.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the command line fills in. boot is a template that StartDevices copies for each device, and
// StartDiscovery overwrites the address, device count and boot ports in its own copy of discovery.
struct DevsimConfig {
    std::string address = "127.0.0.1";
    uint16_t port = DEFAULT_DEVICE_PORT;
    int devices = 1;
    BootServiceOptions boot;
    std::vector<std::string> deviceBehaviours; // ADDRESS=ITEM,... as given
    bool discoveryOn = true;
    DiscoveryResponderOptions discovery;
};

// The largest value of a 32-bit int, for options stored in one. Being long long, it also allows
// -kIntMax - 1, the smallest int32_t, without overflow.
constexpr long long kIntMax = 0x7FFFFFFF;

// Options write straight into config, and the lambdas hold references into it, so config has to
// outlive the parse.
void AddOptions(CLI::App& program, DevsimConfig& config) {
    BootBehaviour& behaviour = config.boot.behaviour;
    DiscoveryResponderOptions& discovery = config.discovery;

    program.add_option("--address", config.address, "first device address")
        ->type_name("A")
        ->check(
            Accepted([](const std::string& text) { return ParseDottedAddress(text).has_value(); },
                     "a dotted IPv4 address"));
    AddWholeNumber(program, "--port", config.port, 0, 65535, "P",
                   "boot service TCP port of every device (0: any free port)");
    AddWholeNumber(program, "--devices", config.devices, 1, 1024, "N",
                   "simulate N devices on A, A+1, ...");
    program
        .add_option("--store", config.boot.storeFolder,
                    "keep each image as a file in DIR (none: log size and SHA-256 only)")
        ->type_name("DIR")
        ->check(NotEmpty());
    program.add_flag_callback(
        "--no-digest", [&config] { config.boot.digest = false; },
        "skip the SHA-256 of each image (throughput benchmarks)");
    AddWholeNumber(program, "--receive-window", config.boot.receiveBufferBytes, 0, kIntMax, "BYTES",
                   "receive buffer of each connection, as an embedded device's small TCP window "
                   "(16384 or less; 0: the system's)");

    // The table of behaviour items drives these options. An item without a value name becomes a
    // plain flag and hands its setter 0.
    for (const BehaviourItem& item : BehaviourItems()) {
        const std::string name = std::string("--") + item.name;
        if (item.valueName == nullptr) {
            program.add_flag_callback(
                name, [&behaviour, set = item.set] { set(behaviour, 0); }, item.help);
            continue;
        }
        // The setter is copied into the lambda, which runs during the parse, long after the loop's
        // item is gone from scope. The default shown in the help is read from a fresh
        // BootBehaviour, so it follows the struct.
        program
            .add_option_function<long long>(
                name, [&behaviour, set = item.set](long long value) { set(behaviour, value); },
                item.help)
            ->type_name(item.valueName)
            ->transform(WholeNumber(item.min, item.max))
            ->default_str(std::to_string(item.get(BootBehaviour{})));
    }
    // May be given several times. Without allow_extra_args(false) an option that fills a vector
    // would also swallow the arguments after its first value.
    program
        .add_option("--behaviour", config.deviceBehaviours,
                    "the device at ADDRESS as the options above make it, changed by the items: "
                    "option names without dashes, ':' before a value, joined by commas "
                    "(127.0.0.3=reject:3,reply-delay:50)")
        ->type_name("ADDRESS=ITEM[,ITEM...]")
        ->default_str("")
        ->allow_extra_args(false)
        ->check(CLI::Validator(
            [](const std::string& text) {
                // Only a check of the text: the results are thrown away. The real merge waits for
                // DeviceBehaviours, when the program-wide options are all known, wherever they
                // stood on the command line.
                uint32_t address = 0;
                BootBehaviour behaviour;
                return ParseDeviceBehaviour(text, &address, &behaviour);
            },
            ""));

    program.add_flag_callback(
        "--no-discovery", [&config] { config.discoveryOn = false; },
        "do not answer discovery requests");
    program
        .add_option_function<std::string>(
            "--reply-to",
            [&discovery](const std::string& to) {
                discovery.replyTo =
                    to == "group" ? DiscoveryReplyTo::Group : DiscoveryReplyTo::Requester;
            },
            "where discovery replies go (default requester)")
        ->type_name("requester|group")
        ->check(Accepted([](const std::string& to) { return to == "requester" || to == "group"; },
                         "requester or group"));
    program
        .add_option_function<std::string>(
            "--answer",
            [&discovery](const std::string& name) {
                // The check below refuses unknown names before this callback runs, so the fallback
                // to Normal is not reached from the command line.
                discovery.answer = ParseDiscoveryAnswer(name).value_or(DiscoveryAnswer::Normal);
            },
            "discovery reply: normal, none, wrong-magic, swapped-magic, other-nonce, short, "
            "long, no-terminator, big-port, twice (default normal)")
        ->type_name("KIND")
        ->check(
            Accepted([](const std::string& name) { return ParseDiscoveryAnswer(name).has_value(); },
                     "a kind of discovery reply"));
    AddWholeNumber(program, "--answer-delay", discovery.answerDelayMs, 0, kIntMax, "MS",
                   "wait MS before each discovery reply");
    AddWholeNumber(program, "--answer-jitter", discovery.answerJitterMs, 0, kIntMax, "MS",
                   "and a further 0..MS, drawn per reply");
    program
        .add_option_function<std::string>(
            "--report-address",
            [&discovery](const std::string& text) { discovery.reportAddress = text; },
            "address text in the replies (default each device's own)")
        ->type_name("TEXT");
    program
        .add_option_function<int32_t>(
            "--report-port", [&discovery](int32_t port) { discovery.reportPort = port; },
            "port in the replies (default the boot port)")
        ->type_name("N")
        ->transform(WholeNumber(-kIntMax - 1, kIntMax));
    program.footer("Prints \"ready\" on stderr once listening; SIGINT or SIGTERM stops it.");
}

// A signal handler may write only a few kinds of object; this type is one of them, and volatile
// makes main's loop read it afresh each time.
volatile std::sig_atomic_t g_stopRequested = 0;

void RequestStop(int) {
    g_stopRequested = 1;
}

// Holding the service by pointer lets the vector of devices grow without moving a service that is
// already running.
struct Device {
    std::unique_ptr<BootService> boot;
};

std::string NthAddress(const std::string& first, int n) {
    in_addr address{};
    address.s_addr = htonl(ntohl(inet_addr(first.c_str())) + static_cast<uint32_t>(n));
    return inet_ntoa(address);
}

// Each device's behaviour: the program's options, with the items of its --behaviour on top.
// The exit status of a usage error when a --behaviour names no simulated device or one named
// before; -1 otherwise.
int DeviceBehaviours(const CLI::App& program, const DevsimConfig& config,
                     std::vector<BootBehaviour>* behaviours) {
    behaviours->assign(static_cast<size_t>(config.devices), config.boot.behaviour);
    std::vector<bool> named(behaviours->size());
    const uint32_t first = ntohl(inet_addr(config.address.c_str()));
    for (const std::string& text : config.deviceBehaviours) {
        uint32_t address = 0;
        // Starts from the program's options, so whatever the items do not mention stays as those
        // set it.
        BootBehaviour behaviour = config.boot.behaviour;
        ParseDeviceBehaviour(text, &address, &behaviour); // sound: the option checked it
        const std::string device = text.substr(0, text.find('='));
        const std::string quoted = "--behaviour: " + QuotedText(text) + ": " + device;
        const uint32_t n = address - first;
        if (address < first || n >= behaviours->size()) {
            const std::string last = NthAddress(config.address, config.devices - 1);
            return UsageError(
                program, quoted + " is not one of the simulated devices (" +
                             (config.devices == 1 ? last : config.address + " to " + last) + ")");
        }
        // A second entry for one device is a usage error; it neither replaces the first nor adds
        // to it.
        if (named[n]) {
            return UsageError(program, quoted + " has a --behaviour already");
        }
        named[n] = true;
        (*behaviours)[n] = behaviour;
    }
    return -1;
}

// Stops at the first device that fails to start. Those before it stay running in *devices, and
// main's shutdown path stops them.
bool StartDevices(const DevsimConfig& config, const std::vector<BootBehaviour>& behaviours,
                  std::vector<Device>* devices) {
    for (int n = 0; n < config.devices; ++n) {
        // The copy shares the gauge main created, since copying a shared_ptr copies only the
        // pointer; that is how all devices count into one.
        BootServiceOptions boot = config.boot;
        boot.behaviour = behaviours[static_cast<size_t>(n)];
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
    // Discovery switched off counts as success and leaves *responder null.
    if (!config.discoveryOn) {
        return true;
    }
    DiscoveryResponderOptions options = config.discovery;
    options.firstAddress = config.address;
    options.devices = config.devices;
    // Drops the default entry, so that entry i is the port of device i.
    options.bootPorts.clear();
    for (const Device& device : devices) {
        // Asks the started service instead of using config.port, which may be 0 for any free port.
        options.bootPorts.push_back(device.boot->Port());
    }
    options.log = LogLine;
    // Holds a reference to main's vector and is called on the responder's thread, so the vector
    // must neither change nor be destroyed while the responder runs.
    options.answering = [&devices](int device) {
        return devices[static_cast<size_t>(device)].boot->Answering();
    };
    *responder = std::make_unique<DiscoveryResponder>(options);
    return (*responder)->Start();
}

} // namespace

int main(int argc, char** argv) {
    // Log lines are read as they happen (tests wait for "ready"); some C runtimes buffer
    // stderr when it goes to a file or a pipe.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    DevsimConfig config;
    CLI::App program("Simulated Quarix devices: discovery responder and boot service.",
                     "quarix-devsim");
    ConfigureCommandLine(program);
    program.set_version_flag("--version", "quarix-devsim " QUARIX_VERSION);
    AddOptions(program, config);
    // Zero or more is an exit status to return at once; a negative value means carry on.
    // DeviceBehaviours follows the same convention.
    if (int status = ParseCommandLine(program, std::vector<std::string>(argv + 1, argv + argc));
        status >= 0) {
        return status;
    }
    std::vector<BootBehaviour> behaviours;
    if (int status = DeviceBehaviours(program, config, &behaviours); status >= 0) {
        return status;
    }
    if (!config.boot.storeFolder.empty()) {
        // The error_code overload reports a failure through its argument instead of throwing out
        // of main.
        std::error_code error;
        std::filesystem::create_directories(config.boot.storeFolder, error);
    }
    // Comes before the first socket is opened; its counterpart at the end comes after the last
    // service is destroyed.
    StartSocketLibrary();
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);

    // One gauge for all devices, so that each connection's log line tells how many are open
    // at once across the rack.
    config.boot.gauge = std::make_shared<ConnectionGauge>();
    std::vector<Device> devices;
    std::unique_ptr<DiscoveryResponder> responder;
    int status = 0;
    // The order matters: discovery reports the ports of the running services, so the devices start
    // first. "ready" is printed only when both succeeded.
    if (StartDevices(config, behaviours, &devices) && StartDiscovery(config, devices, &responder)) {
        LogBareLine("ready");
        // The handler only sets a flag, so a signal is acted on within about 100 ms.
        while (!g_stopRequested) {
            SleepMilliseconds(100);
        }
        LogLine("stopping");
    } else {
        status = 1;
    }
    // The responder goes first, because its callback reads the devices. Then every device is told
    // to stop before any is destroyed, so that none has to wait for the ones before it to hear of
    // it. After a failed start the same steps clean up whatever was started.
    responder.reset();
    for (Device& device : devices) {
        device.boot->RequestStop();
    }
    devices.clear();
    StopSocketLibrary();
    return status;
}
