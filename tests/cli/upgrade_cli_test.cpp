// quarix-cli upgrade end to end: the program against the simulated device, judged by its
// exit status, its last line on stdout and its JSON.
#include "net/socket_api.h"
#include "report/fleet_report.h"
#include "tests/cli/cli_runs.h"
#include "tests/support/child_process.h"
#include "tests/support/device_rack.h"
#include "tests/support/file_changes.h"
#include "tests/support/upgrade_test_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

namespace {

// Carries its own newline, so a test can build the whole expected stderr by joining it with the
// digest line.
const std::string kUnchecked = std::string(kUncheckedImageLine) + "\n";
// Why a target is refused.
const std::string kNotADevice =
    "is not a device (ADDRESS or ADDRESS:PORT, with a dotted IPv4 address of four numbers from "
    "0 to 255 without leading zeros, or a host name)";
const std::string kNoDevicesAddress = "is no device's address (0.0.0.0, 255.255.255.255 and the "
                                      "multicast addresses 224.0.0.0 to 239.255.255.255 are none)";

// A device on a free port of 127.0.0.1, a firmware file, and the command line to upgrade it.
class CliUpgrade {
public:
    // Port 0 lets the system choose a free port, so runs do not collide; the real number comes
    // from m_device.Port(), which Run and Target read afterwards. The firmware file is written
    // here too, so an object whose Started() is true has all that Run needs.
    explicit CliUpgrade(const BootBehaviour& behaviour, const std::string& fileName = "fw.bin",
                        size_t fileBytes = 5000)
        : m_device({.port = 0, .behaviour = behaviour}) {
        // Kept instead of checked, because a gtest ASSERT returns from the function it stands in
        // and so cannot end a test from a constructor.
        m_started = m_device.Start();
        // The digest comes from the writing of the file, not from the program under test, so it
        // can serve as the expected value for both the program's stderr and the bytes the device
        // received.
        m_digest = m_folder.WriteFile(fileName, fileBytes);
        m_file = m_folder.PathOf(fileName);
    }

    // To be asserted before Run: without a listening device the program would end with a
    // connection failure, and the later expectations would mislead.
    bool Started() const { return m_started; }
    const BootService& Device() const { return m_device; }
    // What the last line names the device by.
    std::string Target() const { return "127.0.0.1:" + std::to_string(m_device.Port()); }
    // The full path as given on the command line; the program repeats it in the digest line on
    // stderr, so expectations must use this and not the bare file name.
    const std::string& File() const { return m_file; }
    const std::string& Digest() const { return m_digest; }

    ChildResult Run(std::vector<std::string> options, const std::string& file,
                    bool stderrTerminal = false) {
        std::vector<std::string> arguments = {"upgrade", "--port", std::to_string(m_device.Port())};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("127.0.0.1");
        arguments.push_back(file);
        return RunChild(kCli, arguments, stderrTerminal);
    }

private:
    BootService m_device;
    bool m_started = false;
    TempFolder m_folder;
    std::string m_file;
    std::string m_digest;
};

// One behaviour of the device and what the program must make of it. The expected line leaves out
// the target, since the port is new for each run and the test puts it in front.
struct OutcomeCase {
    const char* name;
    BootBehaviour behaviour;
    std::vector<std::string> options;
    const char* fileName;
    int exitStatus;
    const char* lastLine; // after "ADDRESS:PORT  "
};

// The exit status tells the kinds of failure apart: 5 when the device reports a failure, 1 when
// its reply is missing, malformed or cut short, 6 when no verdict comes in time. That 5 equals the
// status 5 sent in the second row is a coincidence: kJsonCases sends 4294967295 and still expects
// 5. The name in the last row is written as byte escapes, so it does not depend on the encoding of
// this source; the dot also ends the last escape, which would otherwise swallow further
// hexadecimal digits.
const OutcomeCase kOutcomeCases[] = {
    {"success",
     {.verdict = BootVerdict::Reply},
     {},
     "fw.bin",
     0,
     "The upgrade procedure has succeeded and the device is restarting..."},
    {"device_side_failure",
     {.status = 5},
     {},
     "fw.bin",
     5,
     "Upgrade failed. Device side upgrade failed (status 5)"},
    {"wrong_magic",
     {.wrongMagic = true},
     {},
     "fw.bin",
     1,
     "Upgrade failed (the reply does not start with the verdict's magic)"},
    {"closed_without_verdict",
     {.verdict = BootVerdict::Close},
     {},
     "fw.bin",
     1,
     "Upgrade failed (the device closed the connection without a verdict)"},
    {"half_reply",
     {.verdict = BootVerdict::HalfReply},
     {},
     "fw.bin",
     1,
     "Upgrade failed (the reply was cut short after 4 bytes)"},
    {"no_verdict",
     {.verdict = BootVerdict::NoReply},
     {"--reply-timeout", "1"},
     "fw.bin",
     6,
     "Receive data timeout (no verdict within 1 s)"},
    {"chinese_file_name",
     {.verdict = BootVerdict::Reply},
     {},
     "\xE5\x9B\xBA\xE4\xBB\xB6.bin",
     0,
     "The upgrade procedure has succeeded and the device is restarting..."},
};

class CliOutcomeTest : public ::testing::TestWithParam<OutcomeCase> {};

// Compares stderr as a whole and stdout by its first and last lines, so a row needs to state just
// the line that differs between outcomes.
TEST_P(CliOutcomeTest, ExitStatusAndLastLine) {
    const OutcomeCase& c = GetParam();
    CliUpgrade upgrade(c.behaviour, c.fileName);
    ASSERT_TRUE(upgrade.Started());

    const ChildResult result = upgrade.Run(c.options, upgrade.File());
    // Prints the child's result with any expectation that fails from here to the end of the scope,
    // so it has to follow the run.
    SCOPED_TRACE(result);

    EXPECT_EQ(result.exitStatus, c.exitStatus);
    EXPECT_EQ(LastLine(result.out), upgrade.Target() + "  " + c.lastLine);
    // rfind with position 0 can match at the very start alone, so this asks whether stdout begins
    // with the text without searching the rest.
    EXPECT_EQ(result.out.rfind("Connecting device...\n", 0), 0u) << result.out;
    // Not a terminal: no progress drawing, no noise; the digest of what was sent.
    // No trusted key is installed on the machines the tests run on: that is said first.
    EXPECT_EQ(result.err,
              kUnchecked + "SHA-256 " + upgrade.Digest() + "  " + upgrade.File() + "\n");
    // On success the device's own digest of the bytes it received must equal the one taken when
    // the file was written. A success message alone would not show that the image arrived
    // unaltered. The failing rows are judged by status and text.
    if (c.exitStatus == 0) {
        EXPECT_EQ(OnlySession(upgrade.Device()).sha256, upgrade.Digest());
    }
}

// The row's name becomes the end of the test's name, as in
// Cli/CliOutcomeTest.ExitStatusAndLastLine/success. gtest accepts just letters, digits and
// underscores there and needs the names to be unique within a table, so new rows must keep to
// that.
INSTANTIATE_TEST_SUITE_P(Cli, CliOutcomeTest, ::testing::ValuesIn(kOutcomeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Compares the whole of stdout, so an additional line, a missing one or a changed order fails,
// where CliOutcomeTest looks at the two ends of the output.
TEST(Cli, SuccessShowsTheDialogsStatusTextsInOrder) {
    CliUpgrade upgrade({});
    ASSERT_TRUE(upgrade.Started());
    const ChildResult result = upgrade.Run({}, upgrade.File());
    SCOPED_TRACE(result);
    EXPECT_EQ(result.out,
              "Connecting device...\n"
              "Start sending data....\n"
              "Please wait while upgrading the program....\n" +
                  upgrade.Target() +
                  "  The upgrade procedure has succeeded and the device is restarting...\n");
}

// A port that takes no further connection and does not refuse it either: its queue of
// connections not yet accepted is full, so the system drops each new attempt unanswered.
class FullListener {
public:
    // The steps depend on each other, and && stops at the first that fails. sin_port is still 0 at
    // bind, so the system picks a port; getsockname then writes that port into local, which
    // connect needs as its destination and m_port keeps. With a backlog of 0, Linux still queues
    // one connection, and m_waiting takes that place because nothing here calls accept.
    FullListener() {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof local;
        if (bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
            listen(m_listener, 0) == 0 &&
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
            connect(m_waiting, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
            m_port = ntohs(local.sin_port);
        }
    }
    // Both sockets are held until here, so the queue stays full for as long as the object lives.
    // It must outlive the runs that rely on it: once the listener is closed, the port no longer
    // leaves attempts unanswered.
    ~FullListener() {
        closesocket(m_waiting);
        closesocket(m_listener);
    }
    // The object owns two sockets, and a copy would close the same ones a second time.
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    uint16_t Port() const { return m_port; }

private:
    // Opened by the member initialisers, so both sockets exist before the constructor's body binds
    // and connects them.
    Socket m_listener = OpenSocket(SOCK_STREAM);
    Socket m_waiting = OpenSocket(SOCK_STREAM);
    // Stays 0 unless the whole setup succeeded, which is how a test learns of a failure in the
    // constructor.
    uint16_t m_port = 0;
};

// Two ways of not connecting share exit status 3 and are told apart by their cause: a port where
// nothing listens refuses at once, and the full queue leaves the attempt unanswered until the
// program gives up after 2 s.
TEST(Cli, ANotConnectedDeviceIsToldWhy) {
    FullListener unanswering;
    ASSERT_NE(unanswering.Port(), 0);
    // The ports are found once, when the array is built, so the JSON run and the text run of a
    // case try the same port.
    const struct {
        uint16_t port;
        const char* cause;
    } cases[] = {{UnusedPort(), "connection refused"},
                 {unanswering.Port(), "no answer within 2 s"}};
    TempFolder folder;
    folder.WriteFile("fw.bin", 10);
    for (const auto& c : cases) {
        ASSERT_NE(c.port, 0);
        // The cause appears in two places, as "detail" in the JSON and in parentheses after the
        // status text in the plain output, so each case is run once in each form.
        const ChildResult result =
            RunChild(kCli, {"upgrade", "--json", "--port", std::to_string(c.port), "127.0.0.1",
                            folder.PathOf("fw.bin")});
        SCOPED_TRACE(result);
        EXPECT_EQ(result.exitStatus, 3);
        const nlohmann::json report = nlohmann::json::parse(result.out);
        EXPECT_EQ(report["outcome"], "not_connected");
        EXPECT_EQ(report["detail"], c.cause);
        // What was to be sent, although nothing was.
        EXPECT_EQ(report["file_bytes"], 10);
        // Together with file_bytes this shows that the file's size is reported even when the
        // connection fails: 10 bytes were to go and 0 went.
        EXPECT_EQ(report["bytes_sent"], 0);

        const ChildResult text = RunChild(kCli, {"upgrade", "--port", std::to_string(c.port),
                                                 "127.0.0.1", folder.PathOf("fw.bin")});
        EXPECT_EQ(LastLine(text.out), "127.0.0.1:" + std::to_string(c.port) +
                                          "  Failed to connect device (" + c.cause + ")")
            << text;
    }
}

// One target alone stays a single upgrade with retries: the dialog's status texts, a line per
// retry with the cause of the attempt before, then the device's line; never the fleet's
// heading or tally.
TEST(Cli, ASingleUpgradeWithRetriesSaysEachRetryAndNoFleetLines) {
    TempFolder folder;
    folder.WriteFile("fw.bin", 10);
    // Nothing listens on this port, so each attempt is refused at once and the cause is the same
    // in all the expected lines.
    const std::string target = "127.0.0.1:" + std::to_string(UnusedPort());
    const std::string refused = "Failed to connect device (connection refused)";
    // Two retries make three attempts, so the numbering runs to "3 of 3" and the first attempt has
    // no "Trying again" line. A delay of 0 keeps the test short. The last failure is followed by
    // the device's final line and no further attempt.
    const ChildResult run = RunChild(
        kCli, Upgrade({"--retries", "2", "--retry-delay", "0"}, {target}, folder.PathOf("fw.bin")));
    SCOPED_TRACE(run);
    EXPECT_EQ(run.exitStatus, 3);
    EXPECT_EQ(run.out, "Connecting device...\n" + target +
                           "  Trying again (attempt 2 of 3) after: " + refused +
                           "\nConnecting device...\n" + target +
                           "  Trying again (attempt 3 of 3) after: " + refused +
                           "\nConnecting device...\n" + target + "  " + refused + "\n");
}

// The file is overwritten in place once the first device is connected, after its digest was
// taken (for one device only when --sha256 asks for it): no device gets all of it, and each is
// reported with the cause.
// inet_addr reads each of these as 127.0.0.8: given alone, beside the device's own address or
// in a list, each is a usage error, and the device there hears nothing.
TEST(Cli, AnotherSpellingOfAnAddressReachesNoDevice) {
    // Listens on the very address the odd spellings could lead to, so a program that accepted one
    // of them would leave a session here.
    BootService device({.address = "127.0.0.8", .port = 0, .behaviour = {}});
    ASSERT_TRUE(device.Start());
    TempFolder folder;
    folder.WriteFile("fw.bin", 100);
    const std::string file = folder.PathOf("fw.bin");
    const std::string list = folder.PathOf("rack.txt");
    const std::string port = ":" + std::to_string(device.Port());
    // Some of the arithmetic behind these: 010 is octal for 8, and 0x7f is 127. 2130706440 is the
    // address as one number, 127 * 16777216 + 8. With fewer than four parts the last one fills the
    // bytes that remain, so 127.8 and 127.0.8 both end in 8 with zeros between.
    for (const std::string spelling :
         {"127.0.0.010", "127.000.000.008", "0x7f.0.0.8", "2130706440", "127.8", "127.0.8"}) {
        SCOPED_TRACE(spelling);
        const std::string target = spelling + port;
        std::ofstream(list, std::ios::binary) << "127.0.0.8" << port << "\n" << target << "\n";
        // The second and third runs also name the device by its proper address. One bad target
        // must stop the whole command before the good one is contacted.
        const struct {
            std::vector<std::string> arguments;
            std::string line;
        } runs[] = {
            {{"upgrade", target, file}, "TARGET: '" + target + "' " + kNotADevice},
            {{"upgrade", "127.0.0.8" + port, target, file},
             "TARGET: '" + target + "' " + kNotADevice},
            {{"upgrade", "--targets", list, file},
             "--targets: " + list + ": line 2: '" + target + "' " + kNotADevice},
        };
        for (const auto& run : runs) {
            const ChildResult result = RunChild(kCli, run.arguments);
            SCOPED_TRACE(result);
            EXPECT_EQ(result.exitStatus, 2);
            EXPECT_EQ(result.out, "");
            EXPECT_EQ(result.err, "quarix-cli upgrade: " + run.line +
                                      "\nRun with --help for more information.\n");
        }
    }
    // Checked once after all the runs, so it covers the six spellings in each of the three forms.
    EXPECT_TRUE(device.Sessions().empty());
}

// The file changes while the first device is sent it, after its digest was taken (for one
// device only when --sha256 asks for it): overwritten in place, no device gets all of it; cut
// short, the read that finds it shorter says so, and the devices after it are not contacted.
// One device or several, each device's line and a line on stderr name the file and the cause.
struct ChangedImageCase {
    const char* name;
    // A plain function pointer, so a row can choose the kind of change; both candidates must
    // therefore share this signature.
    FileChange (*change)(const std::string& file);
    // The test indexes causes and contacted by device, so both need one entry for each device
    // counted here. A shorter list would be read past its end.
    size_t devices;
    std::vector<std::string> options;
    int exitStatus;
    std::vector<std::string> causes; // by device
    std::vector<size_t> contacted;   // by device
};

const std::string kChanged = "the image changed while it was sent";
const std::string kShorter = "the file became shorter while it was read";
// Expected for a device whose turn comes after the file was cut: the difference in size is noticed
// before connecting, so that device has no session. kShorter belongs to the device that was being
// sent the file at the time.
const std::string kResized = "its size changed since it was checked";

FileChange Overwrite(const std::string& file) {
    return OverwriteInPlace(file);
}
// Fixes the second argument of CutShort, so that this change fits the pointer in ChangedImageCase
// as Overwrite does.
FileChange Shorten(const std::string& file) {
    return CutShort(file, 100000);
}

// A failed sending ends in 4 for one device and in 7 when both of two fail. The first row asks for
// --sha256 because a single device otherwise has no digest to compare with, and an overwrite would
// go unnoticed. After an overwrite the second device is still contacted, and the mismatch shows
// during its sending; after a cut it is not, so its count is 0.
const ChangedImageCase kChangedImages[] = {
    {"overwritten_one", Overwrite, 1, {"--sha256"}, 4, {kChanged}, {1}},
    {"overwritten_two", Overwrite, 2, {}, 7, {kChanged, kChanged}, {1, 1}},
    {"cut_short_one", Shorten, 1, {}, 4, {kShorter}, {1}},
    {"cut_short_two", Shorten, 2, {}, 7, {kShorter, kResized}, {1, 0}},
};

class CliChangedImageTest : public ::testing::TestWithParam<ChangedImageCase> {};

// Starts the program against a rack whose first device stalls, changes the image during that
// stall, and then compares the output, the exit status and what the devices saw. A system that
// refuses to change an open file takes a branch of its own.
TEST_P(CliChangedImageTest, NoDeviceGetsTheWholeImageAndEachIsToldWhy) {
    const ChangedImageCase& c = GetParam();
    // The first device pauses early in the image, with small buffers, so that the change
    // comes while the sender is far from the end.
    std::vector<BootBehaviour> behaviours = {{.stallMs = 1500, .stallAfterBytes = 65536}};
    // With one device this leaves the pausing one alone; with two it adds a device that answers
    // with status 0 and does not pause.
    behaviours.resize(c.devices, Answer(0));
    // The image is 8388608 bytes and the pause comes after 65536, so over 8 million bytes are
    // still to go when the change is made. Larger buffers or a smaller image could let the sender
    // finish reading the file first.
    DeviceRack rack(behaviours, 8 << 20, 16384);
    ASSERT_TRUE(rack.Started());
    // One device at a time, so the change falls within the first device's sending and before the
    // second one's turn. In parallel, the expected causes and session counts would depend on
    // timing.
    std::vector<std::string> arguments = {"upgrade", "--parallel", "1"};
    for (const std::string& option : c.options) {
        arguments.push_back(option);
        // The digest is known once the rack has made its image, so the table holds the bare option
        // and its value is added here.
        if (option == "--sha256") {
            arguments.push_back(rack.Digest());
        }
    }
    for (const std::string& target : rack.Targets()) {
        arguments.push_back(target);
    }
    arguments.push_back(rack.File());
    // Starts as a failure, so if the device is never connected, or the hook does not run, the
    // check after the run fails instead of judging an unchanged image.
    FileChange change = FileChange::Failed;
    ChildOptions child;
    // Waits until one device is being served, because a change made earlier could come before the
    // program has taken the digest or size it compares with. The result is stored in change and
    // read after the child has ended.
    child.whileRunning = [&](pid_t) {
        if (WaitUntil([&] { return rack.Gauge().Current() == 1; })) {
            change = c.change(rack.File());
        }
    };

    const ChildResult run = RunChild(kCli, arguments, child);
    SCOPED_TRACE(run);

    // Which result is right depends on whether the system lets an open file be changed. This has
    // to stop the test, since the expectations below make sense just for the result that was
    // expected.
    ASSERT_EQ(change, ChangeOfAnOpenImage());
    if (change == FileChange::SharingViolation) {
        // The image cannot change while it is sent: every device gets it whole, as it was.
        EXPECT_EQ(run.exitStatus, 0);
        const std::vector<size_t> once(rack.Size(), 1);
        ASSERT_EQ(rack.SessionCounts(once), once);
        for (size_t i = 0; i < rack.Size(); ++i) {
            EXPECT_EQ(rack.Device(i).Sessions().front().sha256, rack.Digest()) << rack.Target(i);
        }
        // The remaining expectations describe a sending that failed, which did not happen on this
        // path.
        return;
    }
    EXPECT_EQ(run.exitStatus, c.exitStatus);
    // The same cause has to appear twice for each device: on stdout after its address, and on
    // stderr after the file's path, even for a device that was not contacted.
    for (size_t i = 0; i < rack.Size(); ++i) {
        EXPECT_TRUE(Contains(run.out, rack.Target(i) + "  Error sending upgrade package (" +
                                          c.causes[i] + ")\n"));
        EXPECT_TRUE(
            Contains(run.err, "quarix-cli upgrade: " + rack.File() + ": " + c.causes[i] + "\n"));
    }
    // One device alone never gets the lines of many.
    EXPECT_EQ(Contains(run.out, "devices upgraded"), c.devices > 1);
    // Must end the test on a mismatch: the loop below takes front() of the session list, which is
    // undefined for an empty one.
    ASSERT_EQ(rack.SessionCounts(c.contacted), c.contacted);
    for (size_t i = 0; i < rack.Size(); ++i) {
        // In cut_short_two the second device has a count of 0 and so no session to look at.
        if (c.contacted[i] > 0) {
            const BootSession session = rack.Device(i).Sessions().front();
            // The device must see an unfinished image and a connection that was reset. An orderly
            // close would look like the normal end of a sending, and a reset marks it as broken
            // off.
            EXPECT_FALSE(session.imageComplete) << rack.Target(i);
            EXPECT_TRUE(session.reset) << rack.Target(i);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliChangedImageTest, ::testing::ValuesIn(kChangedImages),
                         [](const auto& info) { return std::string(info.param.name); });

struct JsonCase {
    const char* name;
    BootBehaviour behaviour;
    std::vector<std::string> options;
    int exitStatus;
    const char* pattern; // the whole of stdout; seconds vary
};

// The patterns fix the order of the fields and also which are absent: "detail" is missing on
// success, and "status" when no verdict came. What differs between runs is given by shape, such as
// 32 hexadecimal digits for the run and 64 for the digest. The status 4294967295 is the largest
// unsigned 32-bit value; handled as signed it would be printed as -1. Neighbouring raw strings are
// joined by the compiler, so a pattern may be split anywhere.
const JsonCase kJsonCases[] = {
    {"success",
     {.verdict = BootVerdict::Reply},
     {},
     0,
     R"(\{"run":"[0-9a-f]{32}","outcome":"succeeded","status_text":"The upgrade procedure has succeeded and the )"
     R"(device is restarting\.\.\.","bytes_sent":5000,"file_bytes":5000,"seconds":[0-9]+(\.[0-9]+)?,)"
     R"("attempts":1,"status":0,"sha256":"[0-9a-f]{64}","signed_by":null\}\n)"},
    {"device_side_failure",
     {.status = 4294967295u},
     {},
     5,
     R"(\{"run":"[0-9a-f]{32}","outcome":"device_failed","status_text":"Upgrade failed\. Device side upgrade failed",)"
     R"("bytes_sent":5000,"file_bytes":5000,"seconds":[0-9.]+,"attempts":1,)"
     R"("status":4294967295,)"
     R"("detail":"status 4294967295","sha256":"[0-9a-f]{64}","signed_by":null\}\n)"},
    // No verdict came, so there is no status word to report.
    {"no_verdict",
     {.verdict = BootVerdict::NoReply},
     {"--reply-timeout", "1"},
     6,
     R"(\{"run":"[0-9a-f]{32}","outcome":"no_reply","status_text":"Receive data timeout","bytes_sent":5000,)"
     R"("file_bytes":5000,"seconds":[0-9.]+,"attempts":1,"detail":"no verdict within 1 s",)"
     R"("sha256":"[0-9a-f]{64}","signed_by":null\}\n)"},
};

class CliJsonTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(CliJsonTest, OneObjectOnStdout) {
    const JsonCase& c = GetParam();
    CliUpgrade upgrade(c.behaviour);
    ASSERT_TRUE(upgrade.Started());
    // A copy, because the test's parameter is const and shared with the table.
    std::vector<std::string> options = c.options;
    options.push_back("--json");

    const ChildResult result = upgrade.Run(options, upgrade.File());
    SCOPED_TRACE(result);

    EXPECT_EQ(result.exitStatus, c.exitStatus);
    // regex_match has to cover the whole text, so a status line or a second object beside the JSON
    // fails, as does a missing newline at the end.
    EXPECT_TRUE(std::regex_match(result.out, std::regex(c.pattern))) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Cli, CliJsonTest, ::testing::ValuesIn(kJsonCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string line; // the one line stderr gives before the hint
};

// The expected lines are joined at run time, so kNotADevice and kNoDevicesAddress must stay
// defined above this table in the same file. Number rows mostly sit just outside a range, such as
// 65536 or 3601, or use a notation that a lenient parser would accept, such as +60, 0x50 or a
// leading blank. In address_escapes_and_length the control character is shown as '?', and the
// value of 104 characters is cut to 80: '?', "[2J", 73 letters and "...".
const UsageCase kUsageCases[] = {
    {"port_above_range",
     {"upgrade", "--port", "65536", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: --port: '65536' is not a whole number from 0 to 65535"},
    {"port_negative",
     {"upgrade", "--port", "-1", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: --port: '-1' is not a whole number from 0 to 65535"},
    {"port_not_a_number",
     {"upgrade", "--port", "95x0", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: --port: '95x0' is not a whole number from 0 to 65535"},
    {"port_with_a_blank",
     {"upgrade", "--port", " 80", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: --port: ' 80' is not a whole number from 0 to 65535"},
    {"port_hexadecimal",
     {"upgrade", "--port=0x50", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: --port: '0x50' is not a whole number from 0 to 65535"},
    {"port_empty",
     {"upgrade", "--port", "", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: --port: '' is not a whole number from 0 to 65535"},
    {"port_without_value",
     {"upgrade", "127.0.0.1", "fw.bin", "--port"},
     "quarix-cli upgrade: --port: 1 required N missing"},
    {"reply_timeout_not_a_number",
     {"upgrade", "--reply-timeout", "1.5", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: --reply-timeout: '1.5' is not a whole number from 1 to 3600"},
    {"reply_timeout_zero",
     {"upgrade", "--reply-timeout", "0", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: --reply-timeout: '0' is not a whole number from 1 to 3600"},
    {"reply_timeout_above_range",
     {"upgrade", "--reply-timeout", "3601", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: --reply-timeout: '3601' is not a whole number from 1 to 3600"},
    {"wait_return_zero",
     {"upgrade", "--wait-return", "0", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: --wait-return: '0' is not a whole number from 1 to 3600"},
    {"wait_return_above_range",
     {"upgrade", "--wait-return", "3601", "127.0.0.8", "127.0.0.9", "fw.bin"},
     "quarix-cli upgrade: --wait-return: '3601' is not a whole number from 1 to 3600"},
    {"wait_return_with_a_sign",
     {"upgrade", "--wait-return", "+60", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: --wait-return: '+60' is not a whole number from 1 to 3600"},
    {"wait_return_negative",
     {"upgrade", "--wait-return", "-5", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: --wait-return: '-5' is not a whole number from 1 to 3600"},
    {"wait_return_with_a_unit",
     {"upgrade", "--wait-return", "60s", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: --wait-return: '60s' is not a whole number from 1 to 3600"},
    {"port_with_a_plus",
     {"upgrade", "--port", "+9500", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: --port: '+9500' is not a whole number from 0 to 65535"},
    {"address_empty", {"upgrade", "", "fw.bin"}, "quarix-cli upgrade: TARGET: '' " + kNotADevice},
    {"address_with_a_blank",
     {"upgrade", "127.0.0.8 ", "127.0.0.9", "fw.bin"},
     "quarix-cli upgrade: TARGET: '127.0.0.8 ' " + kNotADevice},
    {"address_out_of_range",
     {"upgrade", "127.0.0.256", "fw.bin"},
     "quarix-cli upgrade: TARGET: '127.0.0.256' " + kNotADevice},
    {"address_parts_out_of_range",
     {"upgrade", "127.0.0.9", "999.1.1.1", "fw.bin"},
     "quarix-cli upgrade: TARGET: '999.1.1.1' " + kNotADevice},
    {"address_one_number",
     {"upgrade", "1", "fw.bin"},
     "quarix-cli upgrade: TARGET: '1' " + kNotADevice},
    {"address_unspecified",
     {"upgrade", "0.0.0.0", "fw.bin"},
     "quarix-cli upgrade: TARGET: '0.0.0.0' " + kNoDevicesAddress},
    {"address_broadcast",
     {"upgrade", "127.0.0.9", "255.255.255.255:9500", "fw.bin"},
     "quarix-cli upgrade: TARGET: '255.255.255.255:9500' " + kNoDevicesAddress},
    {"address_multicast",
     {"upgrade", "234.200.200.1", "fw.bin"},
     "quarix-cli upgrade: TARGET: '234.200.200.1' " + kNoDevicesAddress},
    {"address_escapes_and_length",
     {"upgrade", "\x1b[2J" + std::string(100, 'a'), "fw.bin"},
     "quarix-cli upgrade: TARGET: '?[2J" + std::string(73, 'a') + "...' " + kNotADevice},
    {"name_does_not_resolve",
     {"upgrade", "quarix-none.invalid", "fw.bin"},
     "quarix-cli upgrade: 'quarix-none.invalid' does not resolve to a device's address"},
    {"name_of_a_fleet_does_not_resolve",
     {"upgrade", "127.0.0.9", "quarix-none.invalid:9501", "fw.bin"},
     "quarix-cli upgrade: 'quarix-none.invalid' does not resolve to a device's address"},
    {"target_port_above_range",
     {"upgrade", "127.0.0.8:65536", "fw.bin"},
     "quarix-cli upgrade: TARGET: '127.0.0.8:65536' has no port from 0 to 65535 after the ':'"},
    {"target_port_missing",
     {"upgrade", "127.0.0.9", "127.0.0.8:", "fw.bin"},
     "quarix-cli upgrade: TARGET: '127.0.0.8:' has no port from 0 to 65535 after the ':'"},
    {"target_port_with_a_plus",
     {"upgrade", "127.0.0.8:+9500", "fw.bin"},
     "quarix-cli upgrade: TARGET: '127.0.0.8:+9500' has no port from 0 to 65535 after the ':'"},
    {"target_port_negative_zero",
     {"upgrade", "127.0.0.8:-0", "fw.bin"},
     "quarix-cli upgrade: TARGET: '127.0.0.8:-0' has no port from 0 to 65535 after the ':'"},
    {"no_argument", {"upgrade"}, "quarix-cli upgrade: FILE is required"},
    {"no_device",
     {"upgrade", "fw.bin"},
     "quarix-cli upgrade: a device is needed: TARGET, --targets or --search"},
    {"parallel_zero",
     {"upgrade", "--parallel", "0", "127.0.0.8", "127.0.0.9", "fw.bin"},
     "quarix-cli upgrade: --parallel: '0' is not a whole number from 1 to 64"},
    {"parallel_above_range",
     {"upgrade", "--parallel", "65", "127.0.0.8", "127.0.0.9", "fw.bin"},
     "quarix-cli upgrade: --parallel: '65' is not a whole number from 1 to 64"},
    {"max_failures_negative",
     {"upgrade", "--max-failures", "-1", "127.0.0.8", "127.0.0.9", "fw.bin"},
     "quarix-cli upgrade: --max-failures: '-1' is not a whole number from 0 to 2147483647"},
    {"canary_not_a_number",
     {"upgrade", "--canary", "two", "127.0.0.8", "127.0.0.9", "fw.bin"},
     "quarix-cli upgrade: --canary: 'two' is not a whole number from 0 to 2147483647"},
    {"digest_too_short",
     {"upgrade", "--sha256", "abc", "127.0.0.8", "fw.bin"},
     "quarix-cli upgrade: --sha256: 'abc' is not 64 hexadecimal digits"},
    {"digest_not_hexadecimal",
     {"upgrade", "--sha256", std::string(63, 'a') + "g", "127.0.0.8", "fw.bin"},
     "quarix-cli upgrade: --sha256: '" + std::string(63, 'a') + "g' is not 64 hexadecimal digits"},
    {"quiet_time_without_search",
     {"upgrade", "--quiet-ms", "100", "127.0.0.8", "127.0.0.9", "fw.bin"},
     "quarix-cli upgrade: --quiet-ms requires --search"},
    {"yes_without_search",
     {"upgrade", "--yes", "127.0.0.8", "127.0.0.9", "fw.bin"},
     "quarix-cli upgrade: --yes requires --search"},
    {"unknown_option",
     {"upgrade", "--fast", "127.0.0.1", "fw.bin"},
     "quarix-cli upgrade: The following argument was not expected: --fast"},
    {"quiet_time_not_a_number",
     {"search", "--quiet-ms", "2s", "127.0.0.1"},
     "quarix-cli search: --quiet-ms: '2s' is not a whole number from 0 to 3600000"},
    {"search_through_an_interface_name",
     {"search", "eth0"},
     "quarix-cli search: LOCAL_ADDRESS: 'eth0' is not a dotted IPv4 address of this PC (see "
     "'interfaces')"},
    {"search_through_another_spelling",
     {"search", "127.0.0.01"},
     "quarix-cli search: LOCAL_ADDRESS: '127.0.0.01' is not a dotted IPv4 address of this PC "
     "(see 'interfaces')"},
    {"upgrade_search_through_an_interface_name",
     {"upgrade", "--search", "eth0", "--yes", "fw.bin"},
     "quarix-cli upgrade: --search: 'eth0' is not a dotted IPv4 address of this PC (see "
     "'interfaces')"},
    {"interfaces_takes_no_argument",
     {"interfaces", "extra"},
     "quarix-cli interfaces: The following argument was not expected: extra"},
    {"unknown_command", {"flash"}, "quarix-cli: The following argument was not expected: flash"},
    {"no_command",
     {},
     "quarix-cli: a command is needed: interfaces, search, upgrade, verify, keys or outcomes"},
};

class CliUsageTest : public ::testing::TestWithParam<UsageCase> {};

// The whole of stderr is compared, so a command with several possible complaints must still give
// one line and the hint. stdout must stay empty, so that a script reading it does not take an
// error for a result.
TEST_P(CliUsageTest, OneLineNamingTheValueThenTheHint) {
    // No device is started and fw.bin is not created here, so each row has to fail on its
    // arguments alone.
    const ChildResult result = RunChild(kCli, GetParam().arguments);
    SCOPED_TRACE(result);
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.err, GetParam().line + "\nRun with --help for more information.\n");
    EXPECT_EQ(result.out, "");
}

INSTANTIATE_TEST_SUITE_P(Cli, CliUsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct HelpCase {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> lines;  // each on stdout, as the start of a line
    std::vector<std::string> absent; // no line starts so: an exit status the command never gives
};

// The blanks are part of what is matched. "  1    " finds the row for exit status 1 but not a row
// that starts with "  130  ", and the two blanks after "  --port N  " demand that a description
// follows on the same line.
const HelpCase kHelpCases[] = {
    {"program",
     {"--help"},
     {"Usage: quarix-cli [OPTIONS] [SUBCOMMAND]", "  --version", "  interfaces", "  search",
      "  upgrade", "Exit status:", "  2    usage error", "  4    sending failed", "  130  "},
     {}},
    {"interfaces",
     {"interfaces", "--help"},
     {"Usage: quarix-cli interfaces [OPTIONS]", "  0    done", "  2    usage error", "  9    "},
     {"  1    ", "  3    ", "  4    ", "  130  "}},
    {"search",
     {"search", "-h"},
     {"Usage: quarix-cli search [OPTIONS] LOCAL_ADDRESS", "  LOCAL_ADDRESS  ", "  --quiet-ms MS  ",
      "  --json", "  3    not connected"},
     {"  1    ", "  4    ", "  7    ", "  130  "}},
    {"upgrade",
     {"upgrade", "--help"},
     {"Usage: quarix-cli upgrade [OPTIONS] [TARGET...] FILE", "  [TARGET...] FILE  ",
      "  --port N  ", "  --reply-timeout SECONDS  ", "  --parallel N  ", "  --max-failures K  ",
      "  --canary N  ", "  --sha256 HEX", "  --json", "  --targets LIST",
      "  --search LOCAL_ADDRESS", "  --quiet-ms MS  ", "  --yes",
      "Exit status:", "  130  interrupted"},
     {}},
    {"verify",
     {"verify", "--help"},
     {"Usage: quarix-cli verify [OPTIONS] FILE", "  --signature SIG  ", "  --trusted-keys DIR  ",
      "Exit status:", "  0    done", "  2    usage error", "  4    sending failed", "  9    "},
     {"  1    ", "  3    ", "  7    ", "  130  "}},
    {"keys",
     {"keys", "--help"},
     {"Usage: quarix-cli keys [OPTIONS]", "  --trusted-keys DIR  ", "Exit status:", "  0    done",
      "  4    sending failed"},
     {"  1    ", "  3    ", "  7    ", "  130  "}},
    {"outcomes",
     {"outcomes", "--help"},
     {"Usage: quarix-cli outcomes [OPTIONS]", "  --json", "Exit status:", "  0    done", "  9    "},
     {"  1    ", "  3    ", "  130  "}},
};

class CliHelpTest : public ::testing::TestWithParam<HelpCase> {};

// Each option with its value's name alone (its default in words after it), and the exit
// statuses that the command can give, no other.
TEST_P(CliHelpTest, ListsEveryOptionWithItsDefaultAndExits0) {
    const ChildResult result = RunChild(kCli, GetParam().arguments);
    SCOPED_TRACE(result);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.err, "");
    for (const std::string& line : GetParam().lines) {
        // A newline is put before both the output and the wanted text, so a match must begin at
        // the start of a line and the first line of the output can match too.
        EXPECT_NE(("\n" + result.out).find("\n" + line), std::string::npos) << line << "\n"
                                                                            << result.out;
    }
    for (const std::string& line : GetParam().absent) {
        EXPECT_EQ(("\n" + result.out).find("\n" + line), std::string::npos) << line << "\n"
                                                                            << result.out;
    }
    // Searched for in the whole output and not just beside the options, so the wording of a
    // description may not contain these either, an equals sign included.
    for (const char* notation : {"=", "REQUIRED", " TEXT", "[]", "Needs:"}) {
        EXPECT_EQ(result.out.find(notation), std::string::npos) << notation;
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, CliHelpTest, ::testing::ValuesIn(kHelpCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The options each command's help lists, and the README's synopsis of quarix-cli: the same
// names, command by command.
TEST(Cli, ReadmeSynopsisNamesEveryOptionOfEachCommandsHelp) {
    std::ifstream readme(QUARIX_README);
    ASSERT_TRUE(readme) << QUARIX_README;
    std::map<std::string, std::set<std::string>> synopsis; // command -> its options there
    // Keeps its value from line to line, so options on the continuation lines of a synopsis are
    // counted for the command named last.
    std::string command;
    bool inBlock = false;
    bool inSection = false;
    const std::regex option("--[a-z][a-z0-9-]*");
    for (std::string line; std::getline(readme, line);) {
        // Any second-level heading sets the state anew, and just the exact heading "## quarix-cli"
        // turns it on; code blocks under other headings are passed over.
        if (line.rfind("## ", 0) == 0) {
            inSection = line == "## quarix-cli";
        } else if (inSection && line.rfind("```", 0) == 0) {
            // The opening fence makes both flags true and the closing one makes both false. The
            // first code block of the section is therefore the one that is read, and later blocks
            // before the next heading are ignored.
            inBlock = !inBlock;
            inSection = inBlock;
        } else if (inBlock) {
            std::smatch words;
            if (std::regex_search(line, words, std::regex("^quarix-cli (\\S+)"))) {
                command = words[1];
            }
            // Collects each option in the line, wherever it stands; the set drops an option that
            // the synopsis names twice for one command.
            for (auto it = std::sregex_iterator(line.begin(), line.end(), option);
                 it != std::sregex_iterator(); ++it) {
                synopsis[command].insert(it->str());
            }
        }
    }
    for (const char* name : {"interfaces", "search", "upgrade", "verify", "keys"}) {
        const ChildResult help = RunChild(kCli, {name, "--help"});
        ASSERT_EQ(help.exitStatus, 0) << help;
        std::set<std::string> listed;
        std::istringstream lines(help.out);
        for (std::string line; std::getline(lines, line);) {
            std::smatch words;
            // Two blanks and then a long option mark the start of an option's own entry. An option
            // mentioned inside a description does not match, and so does not count as listed.
            // --help is left out of the comparison.
            if (std::regex_search(line, words, std::regex("^  (--[a-z][a-z0-9-]*)")) &&
                words[1] != "--help") {
                listed.insert(words[1]);
            }
        }
        // Guards the comparison below: if the layout of the help changed and nothing matched, two
        // empty sets would be equal and the test would pass without having compared anything.
        EXPECT_FALSE(listed.empty()) << name;
        // Indexing the map with a command the README does not name gives an empty set, which then
        // differs from the listed options and fails.
        EXPECT_EQ(synopsis[name], listed) << name;
    }
}

TEST(Cli, Version) {
    const ChildResult version = RunChild(kCli, {"--version"});
    EXPECT_EQ(version.exitStatus, 0) << version;
    // Checks the form and not the number, so a new version needs no change here; a suffix with
    // letters after the digits would fail.
    EXPECT_TRUE(std::regex_match(version.out, std::regex("quarix-cli [0-9.]+\n"))) << version;
}

// The counterpart of CliOutcomeTest, where stderr is no terminal and must hold just its two lines.
// Here the drawing is wanted, and stdout must still end with the same line.
TEST(Cli, TerminalGetsProgressBarAndWaitingIndicator) {
    SKIP_WITHOUT_POSIX_PROCESS("a pseudo-terminal");
    // 3 << 20 is 3145728 bytes, which is the "3.0 MiB" expected below. The delay of 700 ms keeps
    // the verdict back after the image has arrived, so there is time for the waiting indicator to
    // be drawn.
    CliUpgrade upgrade({.replyDelayMs = 700}, "fw.bin", 3 << 20);
    ASSERT_TRUE(upgrade.Started());

    const ChildResult result = upgrade.Run({}, upgrade.File(), true);
    SCOPED_TRACE(result);

    EXPECT_EQ(result.exitStatus, 0);
    // The progress is redrawn as it advances and its speed varies, so the test looks for pieces of
    // the text instead of comparing the whole of stderr.
    EXPECT_NE(result.err.find("100%  3.0 MiB / 3.0 MiB"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("/s"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("waiting for the device's verdict"), std::string::npos) << result.err;
    EXPECT_EQ(LastLine(result.out),
              upgrade.Target() +
                  "  The upgrade procedure has succeeded and the device is restarting...");
}

} // namespace
