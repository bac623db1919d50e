// quarix-cli upgrade: the dialog's Upgrade command for scripts and headless use.
#include "commands.h"
#include "json.h"
#include "options.h"
#include "progress.h"
#include "terminal.h"

#include "socket_api.h"
#include "socket_utils.h"
#include "upgrade.h"
#include "upgrade_outcome.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: quarix-cli upgrade [--port N] [--reply-timeout SECONDS] [--json] ADDRESS FILE\n"
    "\n"
    "Loads FILE into the device at ADDRESS (dotted IPv4 or host name): connects to its boot\n"
    "service, sends the file behind the 8-byte header and waits for the device's verdict.\n"
    "\n"
    "  --port N                 boot service TCP port, 0 to 65535 (default 9500)\n"
    "  --reply-timeout SECONDS  how long to wait for the verdict (default 100)\n"
    "  --json                   print one JSON object instead of the status lines\n"
    "\n"
    "The last line printed is the outcome. Exit status: 0 success, 1 upgrade failed,\n"
    "2 usage error, 3 not connected, 4 sending failed, 5 device-side failure, 6 no verdict.\n";

struct UpgradeRequest {
    std::string address;
    std::string file;
    uint16_t port = DEFAULT_DEVICE_PORT;
    int replyWaits = kUpgradeReplyWaits;
    bool json = false;
};

int UsageError(const std::string& message) {
    std::fprintf(stderr, "quarix-cli upgrade: %s\n\n%s", message.c_str(), kUsage);
    return kExitUsage;
}

// -1 when the request is complete; otherwise the exit status (help shown or usage error).
int ParseArguments(std::span<const std::string_view> args, UpgradeRequest* request) {
    std::vector<std::string_view> positional;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (optionsEnded || arg.empty() || arg.front() != '-' || arg == "-") {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else if (arg == "--json") {
            request->json = true;
        } else if (arg == "--port" || arg == "--reply-timeout") {
            if (i + 1 == args.size()) {
                return UsageError(std::string(arg) + " needs a value");
            }
            const std::string_view value = args[++i];
            long long number = 0;
            if (arg == "--port") {
                if (!ParseInteger(value, 0, 65535, &number)) {
                    return UsageError("the port must be an integer from 0 to 65535, not '" +
                                      std::string(value) + "'");
                }
                request->port = static_cast<uint16_t>(number);
            } else {
                if (!ParseInteger(value, 0, 0x7FFFFFFF, &number)) {
                    return UsageError("the reply timeout must be a whole number of seconds, not '" +
                                      std::string(value) + "'");
                }
                request->replyWaits = static_cast<int>(number);
            }
        } else {
            return UsageError("unknown option '" + std::string(arg) + "'");
        }
    }
    if (positional.size() != 2) {
        return UsageError(positional.size() < 2 ? "ADDRESS and FILE are needed"
                                                : "too many arguments");
    }
    request->address = positional[0];
    request->file = positional[1];
    if (request->address.empty()) {
        return UsageError("the address is empty");
    }
    return -1;
}

int ExitStatus(UpgradeOutcome outcome) {
    switch (outcome) {
    case UpgradeOutcome::Succeeded:
        return 0;
    case UpgradeOutcome::Failed:
        return 1;
    case UpgradeOutcome::NotConnected:
        return 3;
    case UpgradeOutcome::SendingFailed:
        return 4;
    case UpgradeOutcome::DeviceFailed:
        return 5;
    case UpgradeOutcome::NoReply:
        break;
    }
    return 6;
}

const char* OutcomeName(UpgradeOutcome outcome) {
    switch (outcome) {
    case UpgradeOutcome::NotConnected:
        return "not_connected";
    case UpgradeOutcome::SendingFailed:
        return "sending_failed";
    case UpgradeOutcome::Succeeded:
        return "succeeded";
    case UpgradeOutcome::DeviceFailed:
        return "device_failed";
    case UpgradeOutcome::NoReply:
        return "no_reply";
    case UpgradeOutcome::Failed:
        break;
    }
    return "failed";
}

struct ExchangeResult {
    UpgradeOutcome outcome;
    int waitResult = 0;
    UpgradeReply reply{0, 0};
    uint64_t bytesSent = 0;
    uint64_t fileBytes = 0;
};

// The same steps as the dialog's Upgrade command, with the status texts as lines on stdout.
ExchangeResult RunExchange(const UpgradeRequest& request, ProgressDisplay& display) {
    const auto status = [&](const char* text) {
        if (!request.json) {
            std::puts(text);
            std::fflush(stdout);
        }
    };
    ExchangeResult result{};
    status(kStatusConnecting);
    const int s = ConnectTimeout(request.address.c_str(), request.port, kUpgradeConnectMs);
    if (s <= 0) {
        result.outcome = ClassifyUpgrade(s, 0, 0, result.reply);
        return result;
    }
    status(kStatusSending);
    const int sent = SendFirmware(s, request.file.c_str(), [&](uint64_t done, uint64_t total) {
        result.bytesSent = done;
        result.fileBytes = total;
        display.Sent(done, total);
    });
    display.End();
    if (sent == 0) {
        status(kStatusWaiting);
        display.BeginWaiting();
        result.waitResult = WaitUpgradeReply(s, &result.reply, request.replyWaits);
        display.End();
    }
    closesocket(s);
    result.outcome = ClassifyUpgrade(s, sent, result.waitResult, result.reply);
    return result;
}

void PrintJson(const ExchangeResult& result, double seconds) {
    std::string json = "{\"outcome\":" + JsonString(OutcomeName(result.outcome)) +
                       ",\"status_text\":" + JsonString(UpgradeOutcomeText(result.outcome)) +
                       ",\"bytes_sent\":" + std::to_string(result.bytesSent) +
                       ",\"file_bytes\":" + std::to_string(result.fileBytes);
    char secondsText[32];
    std::snprintf(secondsText, sizeof secondsText, "%.3f", seconds);
    json += ",\"seconds\":" + std::string(secondsText);
    if (result.waitResult == kUpgradeReplySize) {
        json += ",\"status\":" + std::to_string(result.reply.status);
    }
    json += "}";
    std::puts(json.c_str());
}

} // namespace

int RunUpgradeCommand(std::span<const std::string_view> args) {
    UpgradeRequest request;
    if (int status = ParseArguments(args, &request); status >= 0) {
        return status;
    }
    const auto start = std::chrono::steady_clock::now();
    ProgressDisplay display(stderr, IsTerminal(stderr));
    const ExchangeResult result = RunExchange(request, display);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (request.json) {
        PrintJson(result, seconds);
    } else {
        std::puts(UpgradeOutcomeText(result.outcome));
    }
    return ExitStatus(result.outcome);
}
