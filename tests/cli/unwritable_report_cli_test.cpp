// quarix-cli with a stdout that cannot take the report: a reader that went away, a full
// device, a descriptor closed from the start. The devices still get their whole images, the
// run goes on to its end, stderr says the report is not whole, and the exit status says so
// where the run would have said success.
#include "tests/support/child_process.h"
#include "tests/support/device_rack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Output = ChildOptions::Output;

const std::string kCli = QUARIX_CLI;
const std::string kNotWritten = "quarix-cli: the report could not be written whole: ";

// The devices read slowly enough that the run is still going when the reader of `| head -1`
// has gone after the first line.
BootBehaviour Slow(uint32_t status) {
    return {.status = status, .readRateBytesPerSecond = 200000};
}

struct UnwritableCase {
    const char* name;
    Output output;
    // Device statuses of the rack, one device for a single upgrade, none for a command that
    // contacts no device; the arguments then are `arguments` alone.
    std::vector<uint32_t> devices;
    std::vector<std::string> arguments;
    int exitStatus;
    const char* cause;
    std::string out; // what the reader got
};

const UnwritableCase kUnwritableCases[] = {
    {"fleet_reader_gone", Output::FirstLineOnly, {0, 0, 0}, {}, 9, "Broken pipe", "Upgrading 3"},
    {"fleet_full", Output::Full, {0, 0, 0}, {}, 9, "No space left on device", ""},
    {"fleet_closed", Output::Closed, {0, 0, 0}, {}, 9, "Bad file descriptor", ""},
    {"fleet_failed_reader_gone",
     Output::FirstLineOnly,
     {0, 3, 0},
     {},
     7,
     "Broken pipe",
     "Upgrading 3"},
    {"single_full", Output::Full, {0}, {}, 9, "No space left on device", ""},
    {"single_failed_closed", Output::Closed, {3}, {}, 5, "Bad file descriptor", ""},
    {"json_reader_gone", Output::FirstLineOnly, {0}, {"--json"}, 0, nullptr, "{\"run\""},
    {"help_full", Output::Full, {}, {"--help"}, 9, "No space left on device", ""},
    {"version_closed", Output::Closed, {}, {"--version"}, 9, "Bad file descriptor", ""},
    {"search_full",
     Output::Full,
     {},
     {"search", "--json", "--quiet-ms", "100", "127.0.0.1"},
     9,
     "No space left on device",
     ""},
    {"interfaces_closed", Output::Closed, {}, {"interfaces"}, 9, "Bad file descriptor", ""},
    {"usage_error_closed",
     Output::Closed,
     {},
     {"upgrade", "--port", "x", "fw.bin"},
     2,
     nullptr,
     ""},
};

class UnwritableReport : public ::testing::TestWithParam<UnwritableCase> {};

TEST_P(UnwritableReport, TheRunGoesOnAndTheStatusSaysSo) {
    const UnwritableCase& c = GetParam();
    if (c.output == Output::Full || c.output == Output::Closed) {
        SKIP_WITHOUT_POSIX_PROCESS("a full device or a closed stream as standard output");
    }
    std::vector<BootBehaviour> behaviours;
    for (const uint32_t status : c.devices) {
        behaviours.push_back(Slow(status));
    }
    DeviceRack rack(behaviours, 60000);
    ASSERT_TRUE(rack.Started());
    std::vector<std::string> arguments = c.arguments;
    if (!c.devices.empty()) {
        arguments.insert(arguments.begin(), "upgrade");
        for (const std::string& target : rack.Targets()) {
            arguments.push_back(target);
        }
        arguments.push_back(rack.File());
    }
    ChildOptions child;
    child.output = c.output;

    const ChildResult run = RunChild(kCli, arguments, child);
    SCOPED_TRACE(run);

    EXPECT_EQ(run.exitStatus, c.exitStatus);
    if (c.cause != nullptr) {
        EXPECT_NE(run.err.find(kNotWritten + c.cause + "\n"), std::string::npos);
    } else {
        EXPECT_EQ(run.err.find(kNotWritten), std::string::npos);
    }
    EXPECT_EQ(run.out.rfind(c.out, 0), 0u);
    // Every device got its whole image, however far the report got.
    const std::vector<size_t> once(c.devices.size(), 1);
    ASSERT_EQ(rack.SessionCounts(once), once);
    for (size_t i = 0; i < c.devices.size(); ++i) {
        EXPECT_TRUE(rack.Device(i).Sessions().front().imageComplete) << rack.Target(i);
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, UnwritableReport, ::testing::ValuesIn(kUnwritableCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
