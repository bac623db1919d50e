// quarix-cli upgrade: the dialog's Upgrade command for scripts and headless use.
#include "commands.h"

#include "json_text.h"
#include "options.h"
#include "progress.h"
#include "terminal.h"
#include "upgrade_exchange.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

namespace {

struct UpgradeRequest {
    std::string address;
    std::string file;
    uint16_t port = DEFAULT_DEVICE_PORT;
    int replyTimeoutSeconds = kUpgradeReplyWaits;
    bool json = false;
};

// The dialog's status texts as lines on stdout (unless JSON is asked for), and the progress
// on stderr when it is a terminal.
class ConsoleSteps : public UpgradeObserver {
public:
    ConsoleSteps(bool json, ProgressDisplay& display) : m_json(json), m_display(display) {}

    void Connecting() override { Status(kStatusConnecting); }
    void Sending() override { Status(kStatusSending); }
    void Sent(uint64_t sent, uint64_t total) override { m_display.Sent(sent, total); }
    void Waiting() override {
        m_display.End();
        Status(kStatusWaiting);
        m_display.BeginWaiting();
    }
    void Finished(const UpgradeResult&) override { m_display.End(); }

private:
    void Status(const char* text) const {
        if (!m_json) {
            std::puts(text);
            std::fflush(stdout);
        }
    }

    bool m_json;
    ProgressDisplay& m_display;
};

void PrintJson(const UpgradeResult& result, double seconds) {
    const UpgradeOutcomeDescription& outcome = DescribeUpgradeOutcome(result.outcome);
    nlohmann::ordered_json report = {
        {"outcome", outcome.name},
        {"status_text", outcome.text},
        {"bytes_sent", result.bytesSent},
        {"file_bytes", result.fileBytes},
        {"seconds", std::round(seconds * 1000) / 1000},
    };
    if (result.waitResult == kUpgradeReplySize) {
        report["status"] = result.reply.status;
    }
    std::puts(JsonText(report).c_str());
}

int RunUpgradeRequest(const UpgradeRequest& request) {
    UpgradeLimits limits;
    limits.replyWaits = request.replyTimeoutSeconds;
    const auto start = std::chrono::steady_clock::now();
    ProgressDisplay display(stderr, IsTerminal(stderr));
    ConsoleSteps steps(request.json, display);
    const UpgradeResult result =
        RunUpgrade(request.address.c_str(), request.port, request.file.c_str(), steps, limits);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (request.json) {
        PrintJson(result, seconds);
    } else {
        std::puts(DescribeUpgradeOutcome(result.outcome).text);
    }
    return DescribeUpgradeOutcome(result.outcome).exitStatus;
}

} // namespace

Command AddUpgradeCommand(CLI::App& program) {
    auto request = std::make_shared<UpgradeRequest>();
    CLI::App* subcommand =
        program.add_subcommand("upgrade", "load FILE into the device at ADDRESS");
    subcommand->add_option("--port", request->port, "boot service TCP port, 0 to 65535")
        ->type_name("N")
        ->transform(WholeNumber(0, 65535));
    subcommand
        ->add_option("--reply-timeout", request->replyTimeoutSeconds,
                     "how long to wait for the device's verdict")
        ->type_name("SECONDS")
        ->transform(WholeNumber(0, 0x7FFFFFFF));
    subcommand->add_flag("--json", request->json,
                         "print one JSON object instead of the status lines");
    subcommand->add_option("ADDRESS", request->address, "the device: dotted IPv4 or host name")
        ->required()
        ->check(NotEmpty());
    subcommand->add_option("FILE", request->file, "the firmware image, sent unchanged")->required();
    subcommand->footer(
        "Connects to the device's boot service, sends FILE behind the 8-byte header and waits\n"
        "for the device's verdict. The last line printed is the outcome. Exit status:\n"
        "0 success, 1 upgrade failed, 2 usage error, 3 not connected, 4 sending failed,\n"
        "5 device-side failure, 6 no verdict.");
    return {subcommand, [request] { return RunUpgradeRequest(*request); }};
}
