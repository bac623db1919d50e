// The upgrade dialog as a technician uses it, through the back end's driver: the same scenarios
// run on every back end. Devices are simulated in-process on 127.0.0.1.
#include "res/resource.h"
#include "tests/support/environment.h"
#include "tests/support/signing_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/driver.h"
#include "tests/ui/scenario_support.h"
#include "toolkit/win_types.h"
#include "tools/devsim/boot_service.h"
#include "tools/devsim/discovery_responder.h"
#include "ui/sockets.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace ui_test {
namespace {

// Runs the whole upgrade dialog against simulated devices and checks both sides: what the window
// shows and what the devices recorded. A scenario sets up its devices and files first, then fills
// fields and presses controls inside D().Run, and mostly looks at the devices' sessions once Run
// has returned. Within Run, an expected chooser or message box is answered before the wait for
// idle, and the fields are read after it. The socket library is started once for the whole
// program, ahead of the first device.
const char* const kIntegerPrompt = "请键入一个整数。";
// The string resource 61714 with 0 and 65535 put in for %1 and %2.
const char* const kRangePrompt = "“请填入一个在0和65535之间的整数。”";

// The simulated devices open their sockets before the dialog starts the socket library.
class SocketLibrary : public ::testing::Environment {
public:
    // GoogleTest calls this before the first test and TearDown after the last, so the library
    // outlives every Device a test creates.
    void SetUp() override { StartSockets(); }
    void TearDown() override { StopSockets(); }
};
// Registration happens while globals are initialised, hence before main calls RUN_ALL_TESTS.
// GoogleTest takes ownership of the object, so it must not be deleted here.
const auto* const kSocketLibrary = ::testing::AddGlobalTestEnvironment(new SocketLibrary);

// A simulated device's boot service on 127.0.0.1 (or address), on a free port.
class Device {
public:
    // Port 0 lets the system pick a free port, so scenarios must ask Port() for the real one. A
    // constructor cannot use ASSERT, so a failed start is recorded and the test carries on.
    explicit Device(BootBehaviour behaviour = {}, const std::string& address = "127.0.0.1")
        : m_service({.address = address, .port = 0, .behaviour = behaviour}) {
        EXPECT_TRUE(m_service.Start());
    }
    std::string Port() const { return std::to_string(m_service.Port()); }
    // Counts what is recorded at this moment. Where a session may still be finishing, wait with
    // Service().WaitForSessions first.
    size_t Sessions() const { return m_service.Sessions().size(); }
    BootService& Service() { return m_service; }

private:
    BootService m_service;
};

// Only types into the fields and presses nothing. All three are replaced, so no default is left to
// influence the scenario.
void FillFields(const std::string& address, const std::string& port, const std::string& firmware) {
    D().SetText(IDC_DEVICE_IP, address);
    D().SetText(IDC_PORT, port);
    D().SetText(IDC_FIRMWARE, firmware);
}

TEST(UpgradeDialog, StartsWithTheDefaultsAndTheFocusOnUpgrade) {
    D().Run([] {
        EXPECT_EQ(D().Text(IDC_DEVICE_IP), "192.168.5.163");
        EXPECT_EQ(D().Text(IDC_PORT), "9500");
        EXPECT_EQ(D().Text(IDC_FIRMWARE), "");
        EXPECT_EQ(D().Text(IDC_STATUS), "");
        // The focus on Upgrade is what lets a plain Enter after start act as that button, as a
        // later scenario relies on.
        EXPECT_EQ(D().FocusedControlId(), IDOK);
        EXPECT_TRUE(D().Rows(IDC_DEVICE_LIST).empty());
    });
}

// One value the dialog must refuse: field is the control expected to get the focus, and prompt the
// exact text of the message box.
struct BadField {
    int field;
    std::string address;
    std::string port;
    std::string prompt;
    // GoogleTest finds this by argument-dependent lookup and prints the values instead of raw
    // bytes when a case fails.
    friend void PrintTo(const BadField& b, std::ostream* os) {
        *os << "address \"" << b.address << "\", port \"" << b.port << '"';
    }
};

class UpgradeValidation : public ::testing::TestWithParam<BadField> {};

TEST_P(UpgradeValidation, ShowsThePromptFocusesTheFieldAndDoesNothingElse) {
    const BadField& bad = GetParam();
    Device device;
    // A real, non-empty file, so that the bad field is the only reason for the upgrade to stop.
    FirmwareFile firmware(16);
    D().Run([&] {
        FillFields(bad.address, bad.port, firmware.Path());
        D().Click(IDOK);
        EXPECT_EQ(Message(), bad.prompt);
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
        EXPECT_EQ(D().FocusedControlId(), bad.field);
        EXPECT_TRUE(D().WholeTextSelected(bad.field));
        EXPECT_EQ(D().Text(IDC_STATUS), "");
        // A limit of 0 does not wait: the dialog is already idle, so a second box would be there
        // by now.
        EXPECT_FALSE(D().TakeMessageBox(0));
    });
    EXPECT_EQ(device.Sessions(), 0u);
}

// Covers both sides of the checks. "-0" is refused as no integer although its value would be in
// range, 65536 is one past the limit, and 99999999999, too big for 32 bits, still gets the range
// prompt. The 33 digits are one more than the address field takes.
INSTANTIATE_TEST_SUITE_P(Fields, UpgradeValidation,
                         ::testing::Values(BadField{IDC_PORT, "127.0.0.1", "", kIntegerPrompt},
                                           BadField{IDC_PORT, "127.0.0.1", "12a", kIntegerPrompt},
                                           BadField{IDC_PORT, "127.0.0.1", "-0", kIntegerPrompt},
                                           BadField{IDC_PORT, "127.0.0.1", "65536", kRangePrompt},
                                           BadField{IDC_PORT, "127.0.0.1", "99999999999",
                                                    kRangePrompt},
                                           BadField{IDC_DEVICE_IP, std::string(33, '1'), "9500",
                                                    "“请填入不多于32个的字符。”"}));

TEST(UpgradeDialog, AnEmptyAddressIsAskedFor) {
    FirmwareFile firmware(16);
    D().Run([&] {
        // The port is valid, so only the empty address can raise the box.
        FillFields("", "9500", firmware.Path());
        D().Click(IDOK);
        EXPECT_EQ(Message(), "Please enter the IP address");
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
        EXPECT_EQ(D().FocusedControlId(), IDC_DEVICE_IP);
        EXPECT_EQ(D().Text(IDC_STATUS), "");
    });
}

TEST(UpgradeDialog, AnEmptyFirmwarePathOpensTheChooserWithoutUpgrading) {
    Device device;
    FirmwareFile firmware(16);
    D().Run([&] {
        // The address and port lead to a live device, so the zero sessions at the end show that
        // choosing a file did not start the upgrade by itself.
        FillFields("127.0.0.1", device.Port(), "");
        D().Click(IDOK);
        ASSERT_TRUE(D().AnswerFileChooser(firmware.Path(), kWaitMs));
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
        EXPECT_EQ(D().Text(IDC_FIRMWARE), firmware.Path());
        EXPECT_EQ(D().Text(IDC_STATUS), "");
    });
    EXPECT_EQ(device.Sessions(), 0u);
}

TEST(UpgradeDialog, SelectGoesOnAfterAFieldFailsAndWritesEveryMemberBack) {
    FirmwareFile firmware(16);
    D().Run([&] {
        // "12a" cannot be converted, which makes the reading of the fields fail at the port.
        D().SetText(IDC_PORT, "12a");
        D().SetText(IDC_DEVICE_IP, "typed after the port");
        D().Click(IDC_SELECT);
        // The chooser still comes although a field failed. It is answered first, and the prompt is
        // taken after it.
        ASSERT_TRUE(D().AnswerFileChooser(firmware.Path(), kWaitMs));
        EXPECT_EQ(Message(), kIntegerPrompt);
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
        EXPECT_EQ(D().Text(IDC_FIRMWARE), firmware.Path());
        // Both fields fall back to the values held from the start: the bad port was never taken
        // over, and the address typed after it is lost as well.
        EXPECT_EQ(D().Text(IDC_PORT), "9500");
        EXPECT_EQ(D().Text(IDC_DEVICE_IP), "192.168.5.163");
    });
}

TEST(UpgradeDialog, AChosenPathLongerThanTheFieldFailsTheNextUpgrade) {
    std::string folder = std::filesystem::temp_directory_path().string();
    // The temporary folder may or may not end in a separator, and the length worked out below
    // needs exactly one.
    if (folder.back() != '/' && folder.back() != '\\') {
        folder += std::filesystem::path::preferred_separator;
    }
    // Pads the path to 258 characters: "/tmp/" has 5, so 253 letters follow. The subtraction is
    // unsigned, so the folder must be shorter than 258. The file is never created; only the length
    // matters.
    const std::string path = folder + std::string(258 - folder.size(), 'f');
    D().Run([&] {
        D().SetText(IDC_DEVICE_IP, "127.0.0.1");
        D().Click(IDC_SELECT);
        ASSERT_TRUE(D().AnswerFileChooser(path, kWaitMs));
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
        // The chooser's answer is written in full, past the 256 characters allowed; the limit is
        // applied only when Upgrade reads the field.
        EXPECT_EQ(D().Text(IDC_FIRMWARE), path);
        D().Click(IDOK);
        EXPECT_EQ(Message(), "“请填入不多于256个的字符。”");
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
        EXPECT_EQ(D().FocusedControlId(), IDC_FIRMWARE);
        EXPECT_TRUE(D().WholeTextSelected(IDC_FIRMWARE));
    });
}

TEST(UpgradeDialog, EnterRightAfterStartOpensTheChooser) {
    D().Run([] {
        // Works through the initial state alone: the focus is on Upgrade and the firmware field is
        // empty, which leads to the chooser.
        D().PressKey(IDOK, Key::Enter);
        // An empty answer chooses nothing, so the field must still be empty afterwards.
        EXPECT_TRUE(D().AnswerFileChooser("", kWaitMs));
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
        EXPECT_EQ(D().Text(IDC_FIRMWARE), "");
    });
}

// A device's behaviour and the status line it must lead to. The name becomes part of the test's
// name, so it has to be unique and made of letters, digits or underscores.
struct Outcome {
    const char* name;
    BootBehaviour behaviour;
    std::string status;
    friend void PrintTo(const Outcome& o, std::ostream* os) { *os << o.name; }
};

class UpgradeOutcomes : public ::testing::TestWithParam<Outcome> {};

// Each case sends the same 5000 bytes, and the device must have received all of them even where it
// refuses or closes, so the failure comes from the verdict and not from a broken transfer.
TEST_P(UpgradeOutcomes, TheVerdictEndsInTheStatusLine) {
    Device device(GetParam().behaviour);
    FirmwareFile firmware(5000);
    D().Run([&] {
        FillFields("127.0.0.1", device.Port(), firmware.Path());
        D().Click(IDOK);
        ASSERT_TRUE(D().WaitUntilIdle(kCommandMs));
        EXPECT_EQ(D().Text(IDC_STATUS), GetParam().status);
        EXPECT_FALSE(D().TakeMessageBox(0));
    });
    // The dialog can be done before the device has recorded its session, so this waits. It also
    // guards the index 0 on the next line.
    ASSERT_TRUE(device.Service().WaitForSessions(1, kWaitMs));
    EXPECT_EQ(device.Service().Sessions()[0].imageBytes, 5000u);
}

// A status of 1 is the only failure with the longer text; a wrong magic and a connection closed
// without a verdict both end in the bare "Upgrade failed".
INSTANTIATE_TEST_SUITE_P(
    Verdicts, UpgradeOutcomes,
    ::testing::Values(
        Outcome{
            "Accepted", {}, "The upgrade procedure has succeeded and the device is restarting..."},
        Outcome{"Refused", {.status = 1}, "Upgrade failed. Device side upgrade failed"},
        Outcome{"WrongMagic", {.wrongMagic = true}, "Upgrade failed"},
        Outcome{"Closed", {.verdict = BootVerdict::Close}, "Upgrade failed"}),
    [](const ::testing::TestParamInfo<Outcome>& info) { return info.param.name; });

TEST(UpgradeDialog, AFirmwarePathBeyondAsciiIsSent) {
    Device device;
    // The prefix puts Chinese characters into the file name. The path has to survive the way into
    // the field and back, and then still open the file, which the 3000 bytes received prove.
    FirmwareFile firmware(3000, "固件-");
    D().Run([&] {
        FillFields("127.0.0.1", device.Port(), firmware.Path());
        EXPECT_EQ(D().Text(IDC_FIRMWARE), firmware.Path());
        D().Click(IDOK);
        ASSERT_TRUE(D().WaitUntilIdle(kCommandMs));
        EXPECT_EQ(D().Text(IDC_STATUS),
                  "The upgrade procedure has succeeded and the device is restarting...");
    });
    ASSERT_TRUE(device.Service().WaitForSessions(1, kWaitMs));
    EXPECT_EQ(device.Service().Sessions()[0].imageBytes, 3000u);
}

// An address that does not resolve is a failed connection too: each other spelling of
// 127.0.0.8, which the system's conversions would read as that address, and 0.0.0.0, which
// would reach this machine's own 127.0.0.1. The devices there hear nothing.
TEST(UpgradeDialog, AFailedConnectionClearsTheStatusAndSaysSo) {
    FirmwareFile firmware(16);
    std::string freePort;
    {
        // Lives only inside this block; what remains is a port number that was free a moment ago,
        // for the case where nobody answers.
        Device gone;
        freePort = gone.Port();
    }
    Device here;
    Device other({}, "127.0.0.8");
    // Each odd spelling is paired with the port of the device it would reach if it were converted:
    // 010 is octal 8, 2130706440 is 127 * 2^24 + 8, and 127.8 fills the middle with zeros. A
    // conversion that slipped through would therefore connect and leave a session.
    const struct {
        const char* address;
        std::string port;
    } cases[] = {
        {"127.0.0.1", freePort},      {"127.0.0.010", other.Port()}, {"0x7f.0.0.8", other.Port()},
        {"2130706440", other.Port()}, {"127.8", other.Port()},       {"0.0.0.0", here.Port()},
    };
    D().Run([&] {
        // All cases run in one dialog, so each also shows that a failed connection leaves it fit
        // for the next attempt.
        for (const auto& c : cases) {
            SCOPED_TRACE(c.address);
            FillFields(c.address, c.port, firmware.Path());
            D().Click(IDOK);
            EXPECT_EQ(Message(), "Failed to connect device");
            ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
            EXPECT_EQ(D().Text(IDC_STATUS), "");
        }
    });
    EXPECT_EQ(here.Sessions(), 0u);
    EXPECT_EQ(other.Sessions(), 0u);
}

// A file no device is to be sent is refused before the device is contacted: one that does not
// exist, and an empty one, which would go out as a header announcing 0 bytes.
struct UnsendableFile {
    // The path is a function because the empty file gets its time-stamped name only when the test
    // body creates it, long after the parameters are built.
    const char* name;
    std::function<std::string(const FirmwareFile& empty)> path;
    friend void PrintTo(const UnsendableFile& u, std::ostream* os) { *os << u.name; }
};

class UnsendableFirmware : public ::testing::TestWithParam<UnsendableFile> {};

TEST_P(UnsendableFirmware, IsReportedAndNothingIsSent) {
    Device device;
    // With size 0 nothing is written, but the file exists, which sets this case apart from the
    // missing one.
    const FirmwareFile empty(0);
    D().Run([&] {
        FillFields("127.0.0.1", device.Port(), GetParam().path(empty));
        D().Click(IDOK);
        EXPECT_EQ(Message(), "Error sending upgrade package");
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
        EXPECT_EQ(D().Text(IDC_STATUS), "");
    });
    // Gives an unwanted session half a second to turn up; reading the count at once could miss one
    // still being recorded.
    EXPECT_FALSE(device.Service().WaitForSessions(1, 500)) << "the device was contacted";
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnsendableFirmware,
    ::testing::Values(UnsendableFile{"Missing",
                                     [](const FirmwareFile&) {
                                         // Only the path is built here, and no scenario creates a
                                         // file of that name.
                                         return (std::filesystem::temp_directory_path() /
                                                 "quarix-no-such-file.bin")
                                             .string();
                                     }},
                      UnsendableFile{"Empty",
                                     [](const FirmwareFile& empty) { return empty.Path(); }}),
    [](const ::testing::TestParamInfo<UnsendableFile>& info) { return info.param.name; });

// While trusted keys are installed (here in the folder QUARIX_TRUSTED_KEYS names), the image
// goes out only with a signature by one of them beside it; otherwise a message box says why
// and the device is not contacted.
struct SignedCase {
    // One state of the signature beside the image. A null cause does double duty: it stands for
    // the case that must be sent, and the test branches on it both inside and after Run.
    const char* name;
    const char* signature; // placed beside the image; null: none
    // The refusal's second line, from the signature's path and the key folder's; none: the
    // image is sent.
    std::function<std::string(const std::string& signature, const std::string& keys)> cause;
};

class SignedUpgrade : public ::testing::TestWithParam<SignedCase> {};

TEST_P(SignedUpgrade, GoesOutOnlyWithATrustedKeysSignature) {
    const SignedCase& c = GetParam();
    Device device;
    const TempFolder keys(TempPlace::KeptFromOthers);
    const TempFolder images;
    // copy_file without options throws if the target exists, so each copy needs a new name in its
    // folder.
    const auto copy = [](const std::string& fixture, const std::string& to) {
        std::filesystem::copy_file(FromUtf8(SigningFixture(fixture)), FromUtf8(to));
    };
    // The same single key is installed in every case; only the signature changes.
    copy("p256.pem", keys.PathOf("vendor.pem"));
    const std::string image = images.PathOf("fw.bin");
    copy("fw.bin", image);
    // The signature is looked for under the image's full name plus ".sig", so fw.bin goes with
    // fw.bin.sig.
    if (c.signature != nullptr) {
        copy(c.signature, image + ".sig");
    }
    // Has to be in place before Run starts the dialog. Being declared after the folders, it is
    // destroyed before them, so the variable does not outlast the folder it names.
    const ScopedEnvironment trusted("QUARIX_TRUSTED_KEYS", Utf8(keys.Path()));
    D().Run([&] {
        FillFields("127.0.0.1", device.Port(), image);
        D().Click(IDOK);
        if (c.cause != nullptr) {
            // The box has two lines: the fixed sentence, then the image's path, a colon and the
            // cause, which ends for an unsigned image in "fw.bin.sig does not exist".
            EXPECT_EQ(Message(), "The firmware file is not signed by a trusted key.\n" + image +
                                     ": " + c.cause(image + ".sig", Utf8(keys.Path())));
            ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
            EXPECT_EQ(D().Text(IDC_STATUS), "");
            // Leaves only the lambda, not the test, which is why the same condition is checked
            // again after Run.
            return;
        }
        ASSERT_TRUE(D().WaitUntilIdle(kCommandMs));
        EXPECT_EQ(D().Text(IDC_STATUS),
                  "The upgrade procedure has succeeded and the device is restarting...");
        EXPECT_FALSE(D().TakeMessageBox(0));
    });
    if (c.cause != nullptr) {
        EXPECT_EQ(device.Sessions(), 0u);
        return;
    }
    ASSERT_TRUE(device.Service().WaitForSessions(1, kWaitMs));
    // Compares the content, not just the length. A SHA-256 in hexadecimal has 64 digits, and
    // whatever follows them in the fixture is cut off.
    EXPECT_EQ(device.Service().Sessions()[0].sha256,
              SigningFixtureText("fw.bin.sha256").substr(0, 64));
}

INSTANTIATE_TEST_SUITE_P(
    Signatures, SignedUpgrade,
    ::testing::Values(SignedCase{"Signed", "p256.sig", nullptr},
                      SignedCase{"Unsigned", nullptr,
                                 [](const std::string& signature, const std::string&) {
                                     return "no signature: " + signature + " does not exist";
                                 }},
                      SignedCase{"SignedByAnotherKey", "other-p256.sig",
                                 [](const std::string& signature, const std::string& keys) {
                                     // One text covers two situations, a signature by a different
                                     // key and one made for a different file; this case exercises
                                     // the first.
                                     return "the signature " + signature +
                                            " is not by a trusted key of " + keys +
                                            ", or not of this file";
                                 }}),
    [](const ::testing::TestParamInfo<SignedCase>& info) { return info.param.name; });

TEST(UpgradeDialog, EnterInAnEditFieldStartsTheUpgrade) {
    Device device;
    FirmwareFile firmware(100);
    D().Run([&] {
        FillFields("127.0.0.1", device.Port(), firmware.Path());
        // The key goes to the port field, not to a button, so it must act as the default button,
        // Upgrade.
        D().PressKey(IDC_PORT, Key::Enter);
        ASSERT_TRUE(D().WaitUntilIdle(kCommandMs));
        EXPECT_EQ(D().Text(IDC_STATUS),
                  "The upgrade procedure has succeeded and the device is restarting...");
    });
    EXPECT_EQ(device.Sessions(), 1u);
}

TEST(UpgradeDialog, EnterOnAFocusedButtonPressesThatButton) {
    Device device;
    FirmwareFile firmware(16);
    D().Run([&] {
        // Everything is filled in for a successful upgrade, so if Enter went to the default button
        // instead of Select, the device would record a session.
        FillFields("127.0.0.1", device.Port(), firmware.Path());
        D().PressKey(IDC_SELECT, Key::Enter);
        ASSERT_TRUE(D().AnswerFileChooser("", kWaitMs)) << "Select's chooser";
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
        EXPECT_EQ(D().Text(IDC_STATUS), "");
    });
    EXPECT_EQ(device.Sessions(), 0u);
}

TEST(UpgradeDialog, EscapeEndsTheProgram) {
    D().Run([] {
        // Sent to an edit field, to show that Escape closes the dialog from there too.
        D().PressKey(IDC_DEVICE_IP, Key::Escape);
        EXPECT_TRUE(D().WaitProgramEnded(kWaitMs));
    });
}

TEST(UpgradeDialog, TheSystemMenuEndsWithTheAboutBox) {
    D().Run([] {
        std::vector<std::string> items = D().SystemMenuItems();
        // Guards size() - 2, which would wrap around on a shorter list. The items before the last
        // two are not checked.
        ASSERT_GE(items.size(), 2u);
        // The separator is listed as "-". The & in the last item marks its access key.
        EXPECT_EQ(items[items.size() - 2], "-");
        EXPECT_EQ(items.back(), "About Quarix(&A)...");

        D().ChooseSystemMenuItem(IDM_ABOUT);
        std::optional<std::vector<std::string>> about = D().AboutBoxTexts(kWaitMs);
        ASSERT_TRUE(about);
        // The caption comes first, then the four controls in template order, so index 1 is the
        // icon, which is not compared.
        ASSERT_EQ(about->size(), 5u);
        EXPECT_EQ((*about)[0], "About Quarix");
        EXPECT_EQ((*about)[2], "Quarix V1.0");
        EXPECT_NE((*about)[3], "");
        EXPECT_EQ((*about)[4], "OK");
        D().PressKeyInAboutBox(Key::Enter);
        EXPECT_TRUE(D().WaitUntilIdle(kWaitMs));
        // Closing the About box must not take the main dialog with it.
        EXPECT_FALSE(D().WaitProgramEnded(0));
    });
}

TEST(UpgradeDialog, HelpReportsThatNoViewerCouldStart) {
    D().Run([] {
        D().PressKey(IDC_FIRMWARE, Key::F1);
        EXPECT_EQ(Message(), "启动帮助失败。");
    });
}

TEST(UpgradeDialog, HelpInTheAboutBoxReportsOverTheAboutBox) {
    D().Run([] {
        D().ChooseSystemMenuItem(IDM_ABOUT);
        // Waits until the About box is open, so that F1 is pressed there and not in the main
        // dialog.
        ASSERT_TRUE(D().AboutBoxTexts(kWaitMs));
        D().PressKeyInAboutBox(Key::F1);
        EXPECT_EQ(Message(), "启动帮助失败。");
        // The About box outlived the message box and still closes as usual.
        ASSERT_TRUE(D().AboutBoxTexts(kWaitMs));
        D().PressKeyInAboutBox(Key::Enter);
        EXPECT_TRUE(D().WaitUntilIdle(kWaitMs));
        EXPECT_FALSE(D().WaitProgramEnded(0));
    });
}

// Searching sends a multicast request through the chosen interface, so it runs only where
// that interface is this machine's loopback (the test run's private network namespace).
class Search : public ::testing::Test {
protected:
    // Returned by value, so a test can change the options before it hands them to a responder.
    static DiscoveryResponderOptions Devices(int count) {
        DiscoveryResponderOptions options;
        options.firstAddress = "127.0.0.1";
        options.devices = count;
        options.bootPorts = {9501, 9502, 9503};
        return options;
    }

    // Presses Search once the drop-down offers loopback; false (test skipped) otherwise.
    bool SearchThroughLoopback() {
        // Checked before the button is pressed, so no request goes out through another interface.
        // The reason is kept for SkipIfNotSearched to report later.
        if (D().Text(IDC_LOCAL_IP) != "127.0.0.1") {
            m_skipped = "the interface offered is " + D().Text(IDC_LOCAL_IP) + ", not loopback";
            return false;
        }
        D().Click(IDC_SEARCH);
        // ASSERT cannot be used in a function returning bool. If the wait runs out, the failure is
        // recorded and true is still returned, since the search was started.
        EXPECT_TRUE(D().WaitUntilIdle(kCommandMs));
        return true;
    }

    // GTEST_SKIP returns from this function only, so callers place it last in the test body, after
    // Run, where nothing is left to execute.
    void SkipIfNotSearched() {
        if (!m_skipped.empty()) {
            GTEST_SKIP() << m_skipped;
        }
    }

    // Empty as long as the search was not refused.
    std::string m_skipped;
};

TEST_F(Search, ListsTheDevicesAndADoubleClickCopiesARow) {
    DiscoveryResponder responder(Devices(3));
    ASSERT_TRUE(responder.Start());
    D().Run([&] {
        if (!SearchThroughLoopback()) {
            return;
        }
        std::vector<std::vector<std::string>> rows = D().Rows(IDC_DEVICE_LIST);
        ASSERT_EQ(rows.size(), 3u);
        // The first column is a running number from 1; columns 1 and 2 hold the address and port
        // that a double-click copies.
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(rows[i][0], std::to_string(i + 1));
        }
        // Every member is written back: an edit never committed is lost.
        D().SetText(IDC_FIRMWARE, "typed, not committed");
        // Row index 1 is the second device, which tells a correct copy from one that always takes
        // the first row.
        D().DoubleClickRow(IDC_DEVICE_LIST, 1);
        EXPECT_EQ(D().Text(IDC_DEVICE_IP), rows[1][1]);
        EXPECT_EQ(D().Text(IDC_PORT), rows[1][2]);
        EXPECT_EQ(D().Text(IDC_FIRMWARE), "");

        // A second search starts from an empty list.
        ASSERT_TRUE(SearchThroughLoopback());
        // Three again and not six: the earlier results were dropped.
        EXPECT_EQ(D().Rows(IDC_DEVICE_LIST).size(), 3u);
    });
    SkipIfNotSearched();
}

// A reply whose value breaks a field's limit. Each case sets one of the two optionals and leaves
// the other unset; field is where the focus must land.
struct CopiedValue {
    const char* name;
    std::optional<std::string> reportAddress;
    std::optional<int32_t> reportPort;
    int field;
    std::string prompt;
    friend void PrintTo(const CopiedValue& c, std::ostream* os) { *os << c.name; }
};

// WithParamInterface adds the parameter alone. TestWithParam would bring in a second
// ::testing::Test base beside the one from Search.
class SearchCopies : public Search, public ::testing::WithParamInterface<CopiedValue> {};

// Values a double-click writes are not held to the fields' limits; the next Upgrade stops.
TEST_P(SearchCopies, AValueBeyondTheFieldsLimitsFailsTheNextUpgrade) {
    DiscoveryResponderOptions options = Devices(1);
    options.reportAddress = GetParam().reportAddress;
    options.reportPort = GetParam().reportPort;
    DiscoveryResponder responder(options);
    ASSERT_TRUE(responder.Start());
    FirmwareFile firmware(16);
    D().Run([&] {
        if (!SearchThroughLoopback()) {
            return;
        }
        ASSERT_EQ(D().Rows(IDC_DEVICE_LIST).size(), 1u);
        D().DoubleClickRow(IDC_DEVICE_LIST, 0);
        // Must come after the double-click, which writes every field back and would wipe a path
        // typed earlier.
        D().SetText(IDC_FIRMWARE, firmware.Path());
        D().Click(IDOK);
        EXPECT_EQ(Message(), GetParam().prompt);
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
        EXPECT_EQ(D().FocusedControlId(), GetParam().field);
        EXPECT_EQ(D().Text(IDC_STATUS), "");
    });
    SkipIfNotSearched();
}

// 40 letters exceed the address limit of 32, and 70000 exceeds the highest port, 65535.
INSTANTIATE_TEST_SUITE_P(
    Values, SearchCopies,
    ::testing::Values(CopiedValue{"LongAddress", std::string(40, 'a'), std::nullopt, IDC_DEVICE_IP,
                                  "“请填入不多于32个的字符。”"},
                      CopiedValue{"BigPort", std::nullopt, 70000, IDC_PORT, kRangePrompt}),
    [](const ::testing::TestParamInfo<CopiedValue>& info) { return info.param.name; });

} // namespace
} // namespace ui_test
