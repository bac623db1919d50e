// The fleet window as a technician uses it, through the back end's driver: devices found by a
// search, chosen in the list, upgraded several at once. The simulated devices run in-process
// on 127.0.0.1, each on a port of its own, and a search through loopback finds them all.
#include "fleet/fleet_census.h"
#include "res/resource.h"
#include "rollout/user_journal.h"
#include "tests/support/environment.h"
#include "tests/support/signing_fixtures.h"
#include "tests/support/temp_folder.h"
#include "tests/ui/driver.h"
#include "tests/ui/scenario_support.h"
#include "toolkit/win_types.h"
#include "tools/devsim/boot_service.h"
#include "tools/devsim/discovery_responder.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace ui_test {
namespace {

// The byte count that the paced tests send. Device sessions and the saved report are compared with
// it, so a changed size carries through by itself, but the quarter of a second that kSlowRate
// gives it does not.
constexpr size_t kImageBytes = 256 * 1024;
constexpr int kSlowRate = 1024 * 1024; // a quarter of a second for the image
// Four seconds for the large image: long enough to act meanwhile, and more than the sockets'
// buffers hold, so that the sender is still sending.
constexpr size_t kLargeImageBytes = 8 << 20;
// 8,388,608 bytes at 2,097,152 bytes a second make the four seconds. The tests that cut a run
// allow 1500 ms for it to end, so a smaller image or a faster rate must still leave the transfer
// well above that limit, or a run that simply finished would look like one that was cut.
constexpr int kSlowerRate = 2 << 20;
// A device that reads slowly holds the sender back at once with a small receive buffer.
constexpr int kSlowDeviceBuffer = 4096;
// The result texts are compared with the third column of the fleet window's rows. This one is a
// beginning: the window adds in parentheses how the wait for the device's return ended.
const char* const kUpgraded = "The upgrade procedure has succeeded and the device is restarting...";
const char* const kRefused = "Upgrade failed. Device side upgrade failed";
const char* const kStopQuestion = "Devices are still being upgraded. Stop them?";

// Searching backwards from position 0 can match at position 0 alone, so the rest of the text is
// not scanned. An empty start matches every text.
bool StartsWith(const std::string& text, const std::string& start) {
    return text.rfind(start, 0) == 0;
}

// The result of a device that took the image and answered the search again.
bool UpgradedAndBack(const std::string& result) {
    // Only the two ends are compared, because the number of seconds between them depends on the
    // run: "... (answering again after 2 s)" and "... (answering again after 14 s)" both pass.
    return StartsWith(result, std::string(kUpgraded) + " (answering again after ") &&
           result.ends_with(" s)");
}

// Simulated devices, each its own boot service, all found by one search. They listen on
// ascending ports, so that the order a rollout starts them in (by address, then port) is the
// rack's.
class Rack {
public:
    // Ports are chosen first, then the boot services start, and the responder starts last, because
    // it announces the ports of services that must already be listening. A constructor cannot use
    // ASSERT, which returns from the function, so a service that fails to start is recorded as a
    // failure and the set-up goes on.
    explicit Rack(const std::vector<BootBehaviour>& behaviours) {
        DiscoveryResponderOptions options;
        options.firstAddress = "127.0.0.1";
        options.devices = static_cast<int>(behaviours.size());
        options.reportAddress = "127.0.0.1";
        // The list must hold the rack's ports and nothing else, one for each device and in the
        // same order, since the responder's device number is also the index into m_devices.
        options.bootPorts.clear();
        const std::vector<uint16_t> ports = AscendingFreePorts(behaviours.size());
        for (size_t i = 0; i < behaviours.size(); ++i) {
            const BootBehaviour& behaviour = behaviours[i];
            // The small receive buffer goes only to devices with a reading rate. With a rate of 0
            // the option stays 0, so unpaced devices are not slowed by it.
            m_devices.push_back(std::make_unique<BootService>(BootServiceOptions{
                .port = ports[i],
                .receiveBufferBytes = behaviour.readRateBytesPerSecond > 0 ? kSlowDeviceBuffer : 0,
                .behaviour = behaviour}));
            EXPECT_TRUE(m_devices.back()->Start());
            options.bootPorts.push_back(m_devices.back()->Port());
        }
        // A device restarting after its verdict is silent to the search meanwhile.
        options.answering = [this](int device) {
            // The callback keeps a pointer to this Rack and looks the device up at the time of
            // each question. The Rack must therefore stay at its address while the responder runs;
            // the tests build it in place and never move it.
            return m_devices[static_cast<size_t>(device)]->Answering();
        };
        m_responder = std::make_unique<DiscoveryResponder>(options);
        EXPECT_TRUE(m_responder->Start());
    }

    // One more reply to the search, from 127.0.0.200 and on, reporting address and port (by
    // default the first device's); nobody listens there.
    void AddReply(const std::string& address, std::optional<int32_t> port = std::nullopt) {
        DiscoveryResponderOptions options;
        options.firstAddress = "127.0.0." + std::to_string(200 + m_extra.size());
        options.reportAddress = address;
        // The default is worked out even when a port is given, so the rack needs at least one
        // device before a reply is added.
        options.reportPort = port.value_or(m_devices.front()->Port());
        m_extra.push_back(std::make_unique<DiscoveryResponder>(options));
        EXPECT_TRUE(m_extra.back()->Start());
    }

    size_t Size() const { return m_devices.size(); }
    BootService& Device(size_t i) { return *m_devices[i]; }
    // The same address:port form as the first column of the fleet window's list, so that rows can
    // be compared with it directly.
    std::string Name(size_t i) const { return "127.0.0.1:" + std::to_string(m_devices[i]->Port()); }

private:
    // Ports free a moment ago: taken by services that close again when this returns.
    static std::vector<uint16_t> AscendingFreePorts(size_t count) {
        // The services are kept alive together while the ports are collected, so that no port can
        // be handed out twice. Closing each one before opening the next could yield the same
        // number again.
        std::vector<std::unique_ptr<BootService>> taken;
        std::vector<uint16_t> ports;
        for (size_t i = 0; i < count; ++i) {
            taken.push_back(std::make_unique<BootService>(BootServiceOptions{.port = 0}));
            EXPECT_TRUE(taken.back()->Start());
            ports.push_back(taken.back()->Port());
        }
        // The ports may come in no particular order, for example 50007 before 50003. Sorting makes
        // device 0 the one with the lowest port, on which the tests that expect certain rows to
        // start first depend.
        std::sort(ports.begin(), ports.end());
        return ports;
    }

    // Members are destroyed in reverse order, so the responders go before the devices. That order
    // matters: m_responder's callback reads m_devices, which must still exist for as long as a
    // search may be answered.
    std::vector<std::unique_ptr<BootService>> m_devices;
    std::unique_ptr<DiscoveryResponder> m_responder;
    std::vector<std::unique_ptr<DiscoveryResponder>> m_extra;
};

// Tests that need one device to differ change that element of the returned vector before they
// build the Rack. Slow(2, 0) gives two devices without a pace, for tests in which the length of
// the transfer does not matter.
std::vector<BootBehaviour> Slow(size_t count, int rate) {
    return std::vector<BootBehaviour>(count, BootBehaviour{.readRateBytesPerSecond = rate});
}

// The scenario runs on another thread than the test body, inside the function given to Run. An
// ASSERT there leaves only that function, so the checks after Run are still made. What the
// scenario stores in the fixture or in the test's locals is read after Run has returned, when the
// scenario has ended. Each test gets a new fixture object, and with it a new state folder.
class FleetWindow : public ::testing::Test {
protected:
    // Searches through loopback, selects every row by the list's menu and upgrades them with
    // firmware by the same menu; false (test skipped) when the drop-down offers no loopback.
    bool UpgradeAllFound(size_t devices, const std::string& firmware) {
        // Ends right after choosing the upgrade command and does not wait for the dialog to be
        // idle, since that command opens the fleet window, a message box or the file chooser, and
        // the caller has to deal with whichever it expects. The result is false for a missing
        // loopback alone; a failed check on the way is recorded and still gives true.
        if (!SearchThroughLoopback(devices)) {
            return false;
        }
        D().SetText(IDC_FIRMWARE, firmware);
        // Row -1 is below the rows, so the click opens the menu without selecting a device. The
        // later count then shows that Select All did the selecting.
        D().RightClickRow(IDC_DEVICE_LIST, -1);
        EXPECT_TRUE(D().TakePopupMenu(IDM_SELECT_ALL, kWaitMs));
        EXPECT_TRUE(D().WaitUntilIdle(kWaitMs));
        EXPECT_EQ(D().SelectedRows(IDC_DEVICE_LIST).size(), devices);
        D().PressKey(IDC_DEVICE_LIST, Key::ShiftF10);
        std::optional<std::vector<MenuItemSeen>> menu =
            D().TakePopupMenu(IDM_UPGRADE_SELECTED, kWaitMs);
        EXPECT_TRUE(menu) << "Shift+F10 in the list opens its menu";
        return true;
    }

    bool SearchThroughLoopback(size_t devices) {
        if (D().Text(IDC_LOCAL_IP) != "127.0.0.1") {
            m_skipped = "the interface offered is " + D().Text(IDC_LOCAL_IP) + ", not loopback";
            return false;
        }
        // The click returns as soon as the dialog has taken it, while the search goes on, so the
        // rows may be counted only after the wait. The count includes replies made with AddReply:
        // one device and three extra replies are 4 rows.
        D().Click(IDC_SEARCH);
        EXPECT_TRUE(D().WaitUntilIdle(kCommandMs));
        EXPECT_EQ(D().Rows(IDC_DEVICE_LIST).size(), devices);
        return true;
    }

    // Waits for the fleet window and starts its run with the settings it opened with.
    static bool StartFleet() {
        // Returns once the click is taken, not when the run has ended. With the settings left as
        // they are, four devices run at a time, the run stops starting devices after three
        // failures, and nothing is retried; the numbers expected by the tests that call this
        // follow from those three values.
        if (!D().WaitForFleetWindow(true, kWaitMs)) {
            return false;
        }
        D().Click(IDC_START);
        return true;
    }

    // The overall line once it reads text; false after timeoutMs.
    static bool WaitForOverall(const std::string& text, int timeoutMs) {
        // The whole line must match, and it is read by polling, so a state that lasts less than
        // one pause can be missed. The tests wait for states that hold for a while, such as the
        // end of a run or devices that are kept slow.
        return WaitUntil([&] { return D().Text(IDC_FLEET_OVERALL) == text; }, timeoutMs);
    }

    // The condition is tried before the clock is looked at, so a timeout of 0 still gives it one
    // try, and a condition that comes true during the last pause still counts. The call can run
    // past timeoutMs by one pause and the time the check itself takes. The steady clock keeps the
    // limit unaffected by changes to the system time.
    template <class Check> static bool WaitUntil(Check check, int timeoutMs) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!check()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    void SkipIfNotSearched() {
        if (!m_skipped.empty()) {
            GTEST_SKIP() << m_skipped;
        }
    }

    std::string m_skipped;
    // Where the Linux window keeps its journal, rather than the user's own folder; Windows
    // keeps it in the user's local application data, the Wine prefix's.
    const TempFolder m_state;
    // Must stay below m_state, whose path it reads when it is initialized. It is also destroyed
    // first, so the variable's scope ends before the folder object does.
    const ScopedEnvironment m_stateHome{"XDG_STATE_HOME", Utf8(m_state.Path())};
};

// The list's menu offers only Select All while no row is selected, and both items once one is.
TEST_F(FleetWindow, TheListsMenuOffersWhatTheSelectionAllows) {
    Rack rack(Slow(2, 0));
    D().Run([&] {
        if (!SearchThroughLoopback(rack.Size())) {
            return;
        }
        D().RightClickRow(IDC_DEVICE_LIST, -1);
        // Command 0 reads the menu and closes it without choosing. The result is an optional, and
        // an empty one is unequal to any list, so a menu that never opened fails here just as
        // wrong items do.
        EXPECT_EQ(D().TakePopupMenu(0, kWaitMs),
                  (std::vector<MenuItemSeen>{{"Upgrade Selected Devices...", false},
                                             {"Select All", true}}));
        EXPECT_TRUE(D().SelectedRows(IDC_DEVICE_LIST).empty());
        // The right click itself selects row 1, so the upgrade item becomes available without a
        // left click first.
        D().RightClickRow(IDC_DEVICE_LIST, 1);
        EXPECT_EQ(D().TakePopupMenu(0, kWaitMs),
                  (std::vector<MenuItemSeen>{{"Upgrade Selected Devices...", true},
                                             {"Select All", true}}));
        EXPECT_EQ(D().SelectedRows(IDC_DEVICE_LIST), std::vector<int>{1});
        D().PressKey(IDC_DEVICE_LIST, Key::MenuKey);
        EXPECT_TRUE(D().TakePopupMenu(IDM_SELECT_ALL, kWaitMs)) << "the menu key opens it too";
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
        EXPECT_EQ(D().SelectedRows(IDC_DEVICE_LIST), (std::vector<int>{0, 1}));
    });
    SkipIfNotSearched();
}

// The window opens ready: how many devices, which image and by whose signature, and the
// settings of the run with the rollout's defaults. Nothing is sent before Start: Escape and
// Close before it send nothing and ask nothing.
class ReadyFleetWindow : public FleetWindow, public ::testing::WithParamInterface<bool> {};

// Runs once without and once with a signature. Both images have the same bytes, so the size and
// the hash lines are the same and only the signer line differs. The unsigned case relies on no
// trusted key being set in the environment it runs in.
TEST_P(ReadyFleetWindow, ShowsWhatGoesOutAndSendsNothingBeforeStart) {
    const bool signedImage = GetParam();
    Rack rack(Slow(2, 0));
    const TempFolder keys(TempPlace::KeptFromOthers);
    const TempFolder images;
    const auto copy = [](const std::string& fixture, const std::string& to) {
        std::filesystem::copy_file(FromUtf8(SigningFixture(fixture)), FromUtf8(to));
    };
    const std::string image = images.PathOf("fw.bin");
    copy("fw.bin", image);
    std::optional<ScopedEnvironment> trusted;
    if (signedImage) {
        copy("p256.pem", keys.PathOf("vendor.pem"));
        // The signature lies beside the image under the image's full name with .sig added: fw.bin
        // and fw.bin.sig.
        copy("p256.sig", image + ".sig");
        // Set before Run starts the program, and held in an optional outside the if, so that the
        // variable stays in force until the test ends instead of until the closing brace.
        trusted.emplace("QUARIX_TRUSTED_KEYS", Utf8(keys.Path()));
    }
    const std::string bytes = std::to_string(std::filesystem::file_size(FromUtf8(image)));
    D().Run([&] {
        if (!UpgradeAllFound(rack.Size(), image)) {
            return;
        }
        ASSERT_TRUE(D().WaitForFleetWindow(true, kWaitMs));
        EXPECT_EQ(D().Text(IDC_FLEET_DEVICES), "Devices: 2");
        EXPECT_EQ(D().Text(IDC_FLEET_FILE), "File: " + image + " (" + bytes + " bytes)");
        // A SHA-256 is 256 bits, which are 64 hexadecimal digits. The cut drops whatever follows
        // the digits in the fixture's text, such as a line end.
        EXPECT_EQ(D().Text(IDC_FLEET_SHA256),
                  "SHA-256: " + SigningFixtureText("fw.bin.sha256").substr(0, 64));
        const std::string signer = D().Text(IDC_FLEET_SIGNER);
        if (signedImage) {
            // The key is shown with its path and its own hash. The check covers the fixed words
            // and the file name and leaves out the folder and the hash value.
            EXPECT_TRUE(StartsWith(signer, "Signed by ") &&
                        signer.find("vendor.pem (SHA-256 of the key ") != std::string::npos)
                << signer;
        } else {
            EXPECT_EQ(signer, "Not signed: no trusted key is installed");
        }
        EXPECT_EQ(D().Text(IDC_FLEET_PARALLEL), "4");
        EXPECT_EQ(D().Text(IDC_FLEET_MAX_FAILURES), "3");
        EXPECT_EQ(D().Text(IDC_FLEET_RETRIES), "0");
        EXPECT_TRUE(D().Enabled(IDC_START));
        EXPECT_FALSE(D().Enabled(IDC_STOP));
        EXPECT_TRUE(D().Enabled(IDC_CLOSE));
        EXPECT_EQ(D().Text(IDC_FLEET_OVERALL), "");

        D().PressKey(IDC_FLEET_LIST, Key::Escape);
        EXPECT_TRUE(D().WaitForFleetWindow(false, kWaitMs)) << "Escape before Start closes";
        // A timeout of 0 looks for a box without waiting, which is enough here because the window
        // has already closed: a question would have come up before that.
        EXPECT_FALSE(D().TakeMessageBox(0));
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
        // The rows are not selected again, so the upgrade item can be chosen only because the
        // selection outlived the first fleet window.
        D().PressKey(IDC_DEVICE_LIST, Key::ShiftF10);
        ASSERT_TRUE(D().TakePopupMenu(IDM_UPGRADE_SELECTED, kWaitMs));
        ASSERT_TRUE(D().WaitForFleetWindow(true, kWaitMs));
        D().Click(IDC_CLOSE);
        EXPECT_TRUE(D().WaitForFleetWindow(false, kWaitMs)) << "Close before Start closes";
        EXPECT_FALSE(D().TakeMessageBox(0));
    });
    SkipIfNotSearched();
    for (size_t i = 0; i < rack.Size(); ++i) {
        // Waits for a session that must not come. Reading the count at once could miss a
        // connection still on its way, so each device is given 300 ms, and false is the good
        // result.
        EXPECT_FALSE(rack.Device(i).WaitForSessions(1, 300)) << i << " was contacted";
    }
}

// The last argument names the two cases Unsigned and Signed in the test's name. Without it they
// would be called 0 and 1.
INSTANTIATE_TEST_SUITE_P(Images, ReadyFleetWindow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "Signed" : "Unsigned";
                         });

// A setting out of its range is named and starts nothing; the pace chosen is the run's.
TEST_F(FleetWindow, TheSettingsChosenAreTheRuns) {
    Rack rack(Slow(3, kSlowerRate));
    FirmwareFile firmware(kLargeImageBytes);
    D().Run([&] {
        if (!UpgradeAllFound(rack.Size(), firmware.Path())) {
            return;
        }
        ASSERT_TRUE(D().WaitForFleetWindow(true, kWaitMs));
        // The numbers lie just outside their ranges: 0 below 1, 10000 above 9999 and 11 above 10.
        // The empty text stands for input that is no number at all.
        const struct {
            int id;
            const char* value;
            const char* message;
        } wrong[] = {
            {IDC_FLEET_PARALLEL, "0", "At a time: a whole number from 1 to 64"},
            {IDC_FLEET_PARALLEL, "", "At a time: a whole number from 1 to 64"},
            {IDC_FLEET_MAX_FAILURES, "10000", "Stop after failures: a whole number from 0 to 9999"},
            {IDC_FLEET_RETRIES, "11", "Retries: a whole number from 0 to 10"},
        };
        for (const auto& setting : wrong) {
            SCOPED_TRACE(setting.value);
            // All three fields are set to valid values before one is spoiled, so the wrong value
            // of the previous pass cannot be the one that the message names.
            D().SetText(IDC_FLEET_PARALLEL, "2");
            D().SetText(IDC_FLEET_MAX_FAILURES, "0");
            D().SetText(IDC_FLEET_RETRIES, "0");
            D().SetText(setting.id, setting.value);
            D().Click(IDC_START);
            EXPECT_EQ(Message(), setting.message);
            EXPECT_TRUE(D().Enabled(IDC_START));
        }
        // The last pass left 11 in the retries field, which would refuse the start, so it is put
        // right. The failures field still holds the 0 from that pass.
        D().SetText(IDC_FLEET_PARALLEL, "2");
        D().SetText(IDC_FLEET_RETRIES, "0");
        D().Click(IDC_START);
        EXPECT_TRUE(WaitForOverall("0 of 3 devices done, 2 running", kWaitMs))
            << D().Text(IDC_FLEET_OVERALL);
        D().Click(IDC_STOP);
        // The first click stops further starts, the second cuts the two running devices. Without
        // the second the test would have to sit through the rest of the four-second transfers.
        D().Click(IDC_STOP);
        ASSERT_TRUE(WaitUntil([] { return D().Enabled(IDC_CLOSE); }, kCommandMs));
        D().Click(IDC_CLOSE);
        EXPECT_TRUE(D().WaitForFleetWindow(false, kWaitMs));
    });
    SkipIfNotSearched();
    // The third device was free to start at once under the default of four at a time. That it has
    // no session shows that the chosen 2 was used, and that Stop held it back afterwards.
    EXPECT_EQ(rack.Device(2).Sessions().size(), 0u);
}

// The first device alone: when it fails, no other device is contacted.
TEST_F(FleetWindow, AFailedCanaryStartsNoOtherDevice) {
    // The device with the lowest port starts first, so it is the one that has to fail. The other
    // two would succeed, so nothing but the failure of the first can keep them from being
    // upgraded.
    std::vector<BootBehaviour> behaviours = Slow(3, kSlowRate);
    behaviours[0].status = 3;
    Rack rack(behaviours);
    FirmwareFile firmware(kImageBytes);
    D().Run([&] {
        if (!UpgradeAllFound(rack.Size(), firmware.Path())) {
            return;
        }
        ASSERT_TRUE(D().WaitForFleetWindow(true, kWaitMs));
        D().Click(IDC_FLEET_CANARY);
        D().Click(IDC_START);
        ASSERT_TRUE(WaitForOverall("0 of 3 devices upgraded, 1 failed, 2 not started", kCommandMs))
            << D().Text(IDC_FLEET_OVERALL);
        const std::vector<std::vector<std::string>> rows = D().Rows(IDC_FLEET_LIST);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_TRUE(StartsWith(rows[0][2], kRefused)) << rows[0][2];
        EXPECT_TRUE(StartsWith(rows[1][2], "Not started (")) << rows[1][2];
        D().Click(IDC_CLOSE);
        EXPECT_TRUE(D().WaitForFleetWindow(false, kWaitMs));
    });
    SkipIfNotSearched();
    EXPECT_EQ(rack.Device(0).Sessions().size(), 1u);
    // The counts are unsigned, so their sum is 0 only when both devices had no session.
    EXPECT_EQ(rack.Device(1).Sessions().size() + rack.Device(2).Sessions().size(), 0u);
}

// The latest line of each port in the user's journal, by port.
std::map<int, nlohmann::json> LatestJournalLines() {
    // Assigning by port lets a later line replace an earlier one, which matters where the journal
    // outlives a test and a port number comes up again. A line that is not JSON makes parse throw
    // and the test fail; a journal that cannot be opened gives an empty map, which the caller's
    // lookup reports. Call it while the fixture's environment is in force, so that the path leads
    // to this test's journal.
    std::string path;
    std::string error;
    EXPECT_TRUE(UserJournalPath(&path, &error)) << error;
    std::ifstream in(FromUtf8(path));
    std::map<int, nlohmann::json> latest;
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json entry = nlohmann::json::parse(line);
        latest[entry["port"].get<int>()] = entry;
    }
    return latest;
}

// Each device is reported in its row, in the saved report and in the user's journal.
TEST_F(FleetWindow, UpgradesTheSelectedDevicesAndReportsEachOne) {
    // Four devices fill the default of four at a time, so they all run together. One refusal is
    // below the limit of three failures and does not hold up the others.
    std::vector<BootBehaviour> behaviours = Slow(4, kSlowRate);
    behaviours[1].status = 3;
    Rack rack(behaviours);
    FirmwareFile firmware(kImageBytes);
    const std::string report = firmware.Path() + ".json";
    // Kept outside the scenario because the text can be read only while the window is open,
    // whereas the hash computed by the device is compared after Run.
    std::string sha256Shown;
    D().Run([&] {
        if (!UpgradeAllFound(rack.Size(), firmware.Path())) {
            return;
        }
        ASSERT_TRUE(StartFleet());
        // These states belong to a run in progress. The devices' pace keeps the run going for at
        // least a quarter of a second while they are read, so a smaller image or a faster rate
        // shortens the time for these lines.
        EXPECT_EQ(D().Text(IDC_STOP), "Stop");
        EXPECT_TRUE(D().Enabled(IDC_STOP));
        EXPECT_FALSE(D().Enabled(IDC_START));
        EXPECT_FALSE(D().Enabled(IDC_FLEET_PARALLEL));
        EXPECT_FALSE(D().Enabled(IDC_CLOSE));
        EXPECT_FALSE(D().Enabled(IDC_SAVE_REPORT));
        ASSERT_TRUE(WaitForOverall("3 of 4 devices upgraded, 1 failed", kCommandMs))
            << D().Text(IDC_FLEET_OVERALL);
        sha256Shown = D().Text(IDC_FLEET_SHA256);
        const std::vector<std::vector<std::string>> rows = D().Rows(IDC_FLEET_LIST);
        ASSERT_EQ(rows.size(), 4u);
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(i);
            ASSERT_EQ(rows[i].size(), 3u);
            EXPECT_EQ(rows[i][0], rack.Name(i));
            // The middle column shows progress and is empty again once the device has its result.
            EXPECT_EQ(rows[i][1], "");
            if (i == 1) {
                EXPECT_TRUE(StartsWith(rows[i][2], kRefused)) << rows[i][2];
            } else {
                EXPECT_TRUE(UpgradedAndBack(rows[i][2])) << rows[i][2];
            }
        }
        EXPECT_FALSE(D().Enabled(IDC_STOP));
        EXPECT_TRUE(D().Enabled(IDC_CLOSE));
        EXPECT_EQ(D().RowMarks(IDC_FLEET_LIST),
                  (std::vector<unsigned>{MB_ICONINFORMATION, MB_ICONERROR, MB_ICONINFORMATION,
                                         MB_ICONINFORMATION}));
        // The selected row's whole result, however narrow its column.
        D().RightClickRow(IDC_FLEET_LIST, 1);
        // The line is the row's name, two spaces and the full result. It is polled because it may
        // be updated a moment after the click.
        EXPECT_TRUE(WaitUntil(
            [&] { return D().Text(IDC_FLEET_DETAIL) == rack.Name(1) + "  " + rows[1][2]; },
            kWaitMs))
            << D().Text(IDC_FLEET_DETAIL);

        D().Click(IDC_SAVE_REPORT);
        ASSERT_TRUE(D().AnswerFileChooser(report, kWaitMs));
        D().Click(IDC_CLOSE);
        EXPECT_TRUE(D().WaitForFleetWindow(false, kWaitMs));
        EXPECT_TRUE(D().WaitUntilIdle(kWaitMs));
    });
    SkipIfNotSearched();
    for (size_t i = 0; i < rack.Size(); ++i) {
        SCOPED_TRACE(i);
        // The window can have its result before the device has finished recording the session, so
        // the session is waited for and then read. Exactly one is expected, as retries are 0.
        ASSERT_TRUE(rack.Device(i).WaitForSessions(1, kWaitMs));
        const std::vector<BootSession> sessions = rack.Device(i).Sessions();
        ASSERT_EQ(sessions.size(), 1u);
        // This holds for the refusing device as well: it takes the whole image and fails only in
        // its verdict, which is why its bytes_sent in the report is the full size too.
        EXPECT_TRUE(sessions[0].imageComplete);
        EXPECT_EQ(sessions[0].imageBytes, kImageBytes);
        EXPECT_EQ(sessions[0].length, kImageBytes);
    }

    // The command line's JSON object.
    std::ifstream in(std::filesystem::path(std::u8string(report.begin(), report.end())));
    ASSERT_TRUE(in) << report;
    const nlohmann::json saved = nlohmann::json::parse(in);
    // Windows does not delete a file that is open, so the stream is closed before the report is
    // removed. The path goes through u8string because the text is UTF-8, while a plain string
    // would be read in the system's code page there.
    in.close();
    std::filesystem::remove(std::filesystem::path(std::u8string(report.begin(), report.end())));
    EXPECT_EQ(saved["file"], firmware.Path());
    EXPECT_EQ(saved["file_bytes"], kImageBytes);
    EXPECT_EQ(saved["sha256"].get<std::string>().size(), 64u);
    // The two hashes come from different ends: the report's from the program and this one from the
    // bytes the device received. Their agreement shows that the image arrived unchanged.
    EXPECT_EQ(saved["sha256"], rack.Device(0).Sessions()[0].sha256);
    EXPECT_EQ(sha256Shown, "SHA-256: " + rack.Device(0).Sessions()[0].sha256)
        << "the image's lines stay through the run";
    EXPECT_EQ(saved["parallel"], 4);
    EXPECT_EQ(saved["succeeded"], 3);
    ASSERT_EQ(saved["devices"].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const nlohmann::json& device = saved["devices"][i];
        EXPECT_EQ(device["address"], "127.0.0.1");
        EXPECT_EQ(device["port"], rack.Device(i).Port());
        EXPECT_EQ(device["outcome"], i == 1 ? "device_failed" : "succeeded");
        EXPECT_EQ(device["bytes_sent"], kImageBytes);
    }
    EXPECT_EQ(saved["devices"][1]["status"], 3);

    const std::map<int, nlohmann::json> journal = LatestJournalLines();
    for (size_t i = 0; i < rack.Size(); ++i) {
        SCOPED_TRACE(i);
        const auto line = journal.find(rack.Device(i).Port());
        ASSERT_NE(line, journal.end());
        EXPECT_EQ(line->second["address"], "127.0.0.1");
        EXPECT_EQ(line->second["outcome"], i == 1 ? "device_failed" : "succeeded");
        EXPECT_EQ(line->second["sha256"], saved["sha256"]);
    }
#ifndef _WIN32
    const std::filesystem::path folder = m_state.Path() / "quarix";
    EXPECT_TRUE(std::filesystem::exists(folder / "journal.jsonl"));
    // The mask keeps the permission bits of group and others in the comparison, so the folder must
    // be exactly 0700: open to its owner and closed to everyone else.
    EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
#endif
}

// The replies a search of the command line leaves out are listed and never contacted: an
// address that is no four-part dotted address (read as the system reads addresses, 127.0.0.01
// would reach the first device a second time), one outside the network the search went
// through (192.0.2.7 is no network's here), and a port that is no TCP port. The saved report
// gives each the cause the window shows and the port as the device reported it.
TEST_F(FleetWindow, RepliesASearchLeavesOutAreNeverContactedAndReportedWithTheirCause) {
    Rack rack(Slow(1, 0));
    const int port = rack.Device(0).Port();
    // Without a port this reply reports the real device's port. Only the spelling of the address
    // keeps it from being the same device, which is what makes the session count at the end
    // meaningful.
    rack.AddReply("127.0.0.01");
    rack.AddReply("192.0.2.7");
    rack.AddReply("127.0.0.1", 70000);
    FirmwareFile firmware(kImageBytes);
    const std::string report = firmware.Path() + ".json";
    const std::vector<std::vector<std::string>> leftOut = {
        {"127.0.0.01:" + std::to_string(port), "", "Not started (not a dotted IPv4 address)"},
        {"127.0.0.1:70000", "", "Not started (not a TCP port)"},
        {"192.0.2.7:" + std::to_string(port), "", "Not started (outside the network of 127.0.0.1)"},
    };
    D().Run([&] {
        if (!UpgradeAllFound(4, firmware.Path())) {
            return;
        }
        ASSERT_TRUE(StartFleet());
        ASSERT_TRUE(WaitForOverall("1 of 4 devices upgraded, 3 not started", kCommandMs))
            << D().Text(IDC_FLEET_OVERALL);
        std::vector<std::vector<std::string>> rows = D().Rows(IDC_FLEET_LIST);
        ASSERT_EQ(rows.size(), 4u);
        const auto device = std::find_if(rows.begin(), rows.end(),
                                         [&](const auto& row) { return row[0] == rack.Name(0); });
        ASSERT_NE(device, rows.end());
        ASSERT_EQ(device->size(), 3u);
        EXPECT_EQ((*device)[1], "");
        EXPECT_TRUE(UpgradedAndBack((*device)[2])) << (*device)[2];
        // Taking out the upgraded device leaves just the rows to compare with leftOut. The
        // iterator is invalid from here on, so its checks come before.
        rows.erase(device);
        std::sort(rows.begin(), rows.end());
        EXPECT_EQ(rows, leftOut);
        D().Click(IDC_SAVE_REPORT);
        ASSERT_TRUE(D().AnswerFileChooser(report, kWaitMs));
        D().Click(IDC_CLOSE);
        EXPECT_TRUE(D().WaitForFleetWindow(false, kWaitMs));
    });
    SkipIfNotSearched();
    EXPECT_EQ(rack.Device(0).Sessions().size(), 1u);

    const std::filesystem::path reportPath(std::u8string(report.begin(), report.end()));
    std::ifstream in(reportPath);
    ASSERT_TRUE(in) << report;
    const nlohmann::json saved = nlohmann::json::parse(in);
    in.close();
    std::filesystem::remove(reportPath);
    ASSERT_EQ(saved["devices"].size(), 4u);
    EXPECT_EQ(saved["succeeded"], 1);
    std::vector<std::vector<std::string>> devices;
    for (const nlohmann::json& device : saved["devices"]) {
        if (device["outcome"] == "succeeded") {
            EXPECT_EQ(device["port"], port);
            EXPECT_FALSE(device.contains("detail"));
            continue;
        }
        EXPECT_EQ(device["outcome"], "not_started");
        EXPECT_EQ(device["bytes_sent"], 0);
        devices.push_back(
            {device["address"].get<std::string>() + ":" + std::to_string(device["port"].get<int>()),
             "", "Not started (" + device["detail"].get<std::string>() + ")"});
    }
    std::sort(devices.begin(), devices.end());
    EXPECT_EQ(devices, leftOut);
}

// When no selected row is a device the search takes, no window opens: the message names each
// reply left out.
TEST_F(FleetWindow, SelectedRowsOfNoDeviceStartNothing) {
    Rack rack(Slow(1, 0));
    rack.AddReply("192.0.2.7");
    FirmwareFile firmware(kImageBytes);
    D().Run([&] {
        if (!SearchThroughLoopback(2)) {
            return;
        }
        D().SetText(IDC_FIRMWARE, firmware.Path());
        const std::vector<std::vector<std::string>> rows = D().Rows(IDC_DEVICE_LIST);
        const auto outside = std::find_if(rows.begin(), rows.end(),
                                          [](const auto& row) { return row[1] == "192.0.2.7"; });
        ASSERT_NE(outside, rows.end());
        // The distance from the first row is the row's number in the list. The right click selects
        // that row, so the real device beside it is not part of the selection.
        D().RightClickRow(IDC_DEVICE_LIST, static_cast<int>(outside - rows.begin()));
        ASSERT_TRUE(D().TakePopupMenu(IDM_UPGRADE_SELECTED, kWaitMs));
        EXPECT_EQ(Message(), "no device to upgrade\nskipping the device that reported 192.0.2.7:" +
                                 std::to_string(rack.Device(0).Port()) +
                                 ", outside the network of 127.0.0.1");
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
        // Waits half a second for a window that must not open; false is the good result.
        EXPECT_FALSE(D().WaitForFleetWindow(true, 500));
    });
    SkipIfNotSearched();
    EXPECT_EQ(rack.Device(0).Sessions().size(), 0u);
}

// A bad image does not go through the whole rack: once three devices failed, no further one
// starts.
TEST_F(FleetWindow, AfterThreeFailuresNoFurtherDeviceStarts) {
    // Four refusing devices start together and end after a quarter of a second. The first failure
    // frees a place for device 4, the second for device 5, and the third reaches the default
    // limit, so device 6 finds no start.
    std::vector<BootBehaviour> behaviours(
        4, BootBehaviour{.status = 3, .readRateBytesPerSecond = kSlowRate});
    for (int i = 0; i < 3; ++i) {
        // A quarter of the rate makes these transfers last a second, 262,144 bytes at 262,144 a
        // second. The good devices thus keep their places until the first four have failed and
        // cannot make room for device 6.
        behaviours.push_back({.readRateBytesPerSecond = kSlowRate / 4});
    }
    Rack rack(behaviours);
    FirmwareFile firmware(kImageBytes);
    D().Run([&] {
        if (!UpgradeAllFound(rack.Size(), firmware.Path())) {
            return;
        }
        ASSERT_TRUE(StartFleet());
        // Waits for Close instead of a certain overall line, since the counts in that line differ
        // with how many of the later devices got to start.
        ASSERT_TRUE(WaitUntil([] { return D().Enabled(IDC_CLOSE); }, kCommandMs));
        const std::vector<std::vector<std::string>> rows = D().Rows(IDC_FLEET_LIST);
        ASSERT_EQ(rows.size(), 7u);
        // Which of the later devices started depends on the order the first four ended in;
        // the last one never does.
        for (size_t i = 4; i < rows.size(); ++i) {
            const std::string& result = rows[i][2];
            EXPECT_TRUE(UpgradedAndBack(result) ||
                        (StartsWith(result, "Not started (") &&
                         result.find(" devices failed)") != std::string::npos))
                << i << ": " << result;
        }
        EXPECT_TRUE(StartsWith(rows[6][2], "Not started (")) << rows[6][2];
        D().Click(IDC_CLOSE);
        EXPECT_TRUE(D().WaitForFleetWindow(false, kWaitMs));
    });
    SkipIfNotSearched();
    EXPECT_EQ(rack.Device(6).Sessions().size(), 0u);
}

TEST_F(FleetWindow, StopLetsTheRunningDevicesFinishAndStartsNoOther) {
    // Six devices with four at a time leave two waiting, so the test can tell devices that finish
    // after Stop from devices that never start.
    Rack rack(Slow(6, kSlowerRate));
    FirmwareFile firmware(kLargeImageBytes);
    D().Run([&] {
        if (!UpgradeAllFound(rack.Size(), firmware.Path())) {
            return;
        }
        ASSERT_TRUE(StartFleet());
        ASSERT_TRUE(WaitUntil(
            [] { return D().Text(IDC_FLEET_OVERALL) == "0 of 6 devices done, 4 running"; },
            kWaitMs))
            << D().Text(IDC_FLEET_OVERALL);
        D().Click(IDC_STOP);
        EXPECT_EQ(D().Text(IDC_STOP), "Stop Now");
        EXPECT_TRUE(WaitForOverall(
            "Stopping: 4 running will finish, no further device starts (Stop Now cuts them)",
            kWaitMs))
            << D().Text(IDC_FLEET_OVERALL);
        // A second Space or Enter where the first press went does not cut the devices.
        EXPECT_NE(D().FocusedControlId(), IDC_STOP);
        // Enter goes to the list, where the focus may well be after the first Stop. The four
        // upgraded devices in the next line show that it did not act as Stop Now.
        D().PressKey(IDC_FLEET_LIST, Key::Enter);
        ASSERT_TRUE(WaitForOverall("4 of 6 devices upgraded, 2 not started", kCommandMs))
            << D().Text(IDC_FLEET_OVERALL);
        EXPECT_EQ(D().Text(IDC_STOP), "Stop") << "no Stop Now once the run ended";
        const std::vector<std::vector<std::string>> rows = D().Rows(IDC_FLEET_LIST);
        ASSERT_EQ(rows.size(), 6u);
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_TRUE(i < 4 ? UpgradedAndBack(rows[i][2])
                              : rows[i][2] == "Not started (interrupted)")
                << i << ": " << rows[i][2];
        }
        // A device that was not started is marked with an exclamation icon, unlike one that
        // failed, which has the error icon.
        const std::vector<unsigned> marks = D().RowMarks(IDC_FLEET_LIST);
        EXPECT_EQ(marks, (std::vector<unsigned>{MB_ICONINFORMATION, MB_ICONINFORMATION,
                                                MB_ICONINFORMATION, MB_ICONINFORMATION,
                                                MB_ICONEXCLAMATION, MB_ICONEXCLAMATION}));
        D().Click(IDC_CLOSE);
        EXPECT_TRUE(D().WaitForFleetWindow(false, kWaitMs));
    });
    SkipIfNotSearched();
    for (size_t i = 0; i < rack.Size(); ++i) {
        EXPECT_EQ(rack.Device(i).Sessions().size(), i < 4 ? 1u : 0u) << i;
    }
}

TEST_F(FleetWindow, StopNowClosesTheRunningConnections) {
    Rack rack(Slow(6, kSlowerRate));
    FirmwareFile firmware(kLargeImageBytes);
    D().Run([&] {
        if (!UpgradeAllFound(rack.Size(), firmware.Path())) {
            return;
        }
        ASSERT_TRUE(StartFleet());
        ASSERT_TRUE(WaitUntil(
            [] { return D().Text(IDC_FLEET_OVERALL) == "0 of 6 devices done, 4 running"; },
            kWaitMs));
        D().Click(IDC_STOP);
        // The second press is Stop Now. The running devices then count as failed and the two that
        // never started keep their own count: 0 + 4 + 2 = 6.
        D().Click(IDC_STOP);
        // Long before the four seconds the images take.
        ASSERT_TRUE(WaitForOverall("0 of 6 devices upgraded, 4 failed, 2 not started", 1500))
            << D().Text(IDC_FLEET_OVERALL);
        const std::vector<std::vector<std::string>> rows = D().Rows(IDC_FLEET_LIST);
        for (size_t i = 0; i < rows.size(); ++i) {
            if (i < 4) {
                EXPECT_TRUE(StartsWith(rows[i][2],
                                       "Interrupted: the device did not receive the whole image"))
                    << i << ": " << rows[i][2];
            } else {
                EXPECT_EQ(rows[i][2], "Not started (interrupted)") << i;
            }
        }
        EXPECT_FALSE(D().Enabled(IDC_STOP));
    });
    SkipIfNotSearched();
    for (size_t i = 0; i < 4; ++i) {
        // The device may notice the closed connection later than the window does. The wait must
        // also succeed before the first session is read, since the list would otherwise be empty.
        ASSERT_TRUE(rack.Device(i).WaitForSessions(1, kWaitMs));
        EXPECT_FALSE(rack.Device(i).Sessions()[0].imageComplete) << i;
    }
    // Compared with an empty census: a worker or a connection still counted after the run fails
    // the test.
    EXPECT_EQ(CurrentFleetCensus(), FleetCensus{});
}

TEST_F(FleetWindow, ClosingWhileDevicesRunAsksFirst) {
    Rack rack(Slow(4, kSlowerRate));
    FirmwareFile firmware(kLargeImageBytes);
    D().Run([&] {
        if (!UpgradeAllFound(rack.Size(), firmware.Path())) {
            return;
        }
        ASSERT_TRUE(StartFleet());
        D().PressKey(IDC_FLEET_LIST, Key::Escape);
        std::optional<MessageBoxSeen> question = D().AnswerQuestion(false, kWaitMs);
        ASSERT_TRUE(question);
        EXPECT_EQ(question->text, kStopQuestion);
        EXPECT_FALSE(question->yesIsDefault) << "a stray Enter must not stop every device";
        EXPECT_EQ(question->caption, D().ApplicationTitle());
        // Waits for a closing that must not happen, so false means that the window stayed open for
        // the half second.
        EXPECT_FALSE(D().WaitForFleetWindow(false, 500)) << "No keeps the window and the run";
        // The label would read "Stop Now" if the question alone had already begun to stop the run.
        EXPECT_EQ(D().Text(IDC_STOP), "Stop");

        // The close box has to ask the same question as Escape. This time the answer is Yes, which
        // both cuts the devices and closes the window, with no press of Close.
        D().CloseFleetWindow();
        question = D().AnswerQuestion(true, kWaitMs);
        ASSERT_TRUE(question);
        EXPECT_EQ(question->text, kStopQuestion);
        // Yes stops at once and closes once the devices ended: long before their images are in.
        EXPECT_TRUE(D().WaitForFleetWindow(false, 1500));
        EXPECT_TRUE(D().WaitUntilIdle(kWaitMs));
    });
    SkipIfNotSearched();
    // What the devices got may have been in the sockets' buffers already; what counts is that
    // no connection is left.
    EXPECT_EQ(CurrentFleetCensus(), FleetCensus{});
}

TEST_F(FleetWindow, WithoutAFirmwareFileTheChooserOpensAndNothingStarts) {
    Rack rack(Slow(2, 0));
    D().Run([&] {
        if (!UpgradeAllFound(rack.Size(), "")) {
            return;
        }
        // The empty path cancels the chooser. True still shows that it opened, and cancelling must
        // lead back to the dialog instead of on to the fleet window.
        EXPECT_TRUE(D().AnswerFileChooser("", kWaitMs));
        EXPECT_TRUE(D().WaitUntilIdle(kWaitMs));
        EXPECT_FALSE(D().WaitForFleetWindow(true, 500));
    });
    SkipIfNotSearched();
    EXPECT_EQ(rack.Device(0).Sessions().size() + rack.Device(1).Sessions().size(), 0u);
}

TEST_F(FleetWindow, AFirmwareFileThatCannotBeSentIsNamedAndNothingStarts) {
    Rack rack(Slow(2, 0));
    FirmwareFile empty(0);
    // The file is never created. Only the path at the start of the message is checked, and the
    // cause after it is left open.
    const std::string missing =
        (std::filesystem::temp_directory_path() / "quarix-no-such-firmware.bin").string();
    D().Run([&] {
        if (!UpgradeAllFound(rack.Size(), empty.Path())) {
            return;
        }
        std::string text = Message();
        EXPECT_EQ(text, empty.Path() + ": the firmware file is empty");
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));

        D().SetText(IDC_FIRMWARE, missing);
        // Selects a single row, which is enough, because the file is refused whatever the number
        // of devices.
        D().RightClickRow(IDC_DEVICE_LIST, 0);
        EXPECT_TRUE(D().TakePopupMenu(IDM_UPGRADE_SELECTED, kWaitMs));
        text = Message();
        EXPECT_TRUE(StartsWith(text, missing + ": ")) << text;
        ASSERT_TRUE(D().WaitUntilIdle(kWaitMs));
        EXPECT_FALSE(D().WaitForFleetWindow(true, 500));
    });
    SkipIfNotSearched();
    EXPECT_EQ(rack.Device(0).Sessions().size() + rack.Device(1).Sessions().size(), 0u);
}

// While a device takes its time over the verdict, both windows go on answering the system, and
// the fleet window's row counts the wait.
TEST_F(FleetWindow, BothWindowsAnswerWhileAVerdictIsPending) {
    Rack rack({BootBehaviour{.replyDelayMs = 3000}});
    FirmwareFile firmware(kImageBytes);
    D().Run([&] {
        if (!SearchThroughLoopback(1)) {
            return;
        }
        D().SetText(IDC_FIRMWARE, firmware.Path());
        D().RightClickRow(IDC_DEVICE_LIST, 0);
        ASSERT_TRUE(D().TakePopupMenu(IDM_UPGRADE_SELECTED, kWaitMs));
        ASSERT_TRUE(StartFleet());
        // Gives the middle column of the one row, or an empty text while the list has no rows, so
        // it can be polled from the moment the window opens.
        auto progress = [] {
            const std::vector<std::vector<std::string>> rows = D().Rows(IDC_FLEET_LIST);
            return rows.empty() ? std::string() : rows[0][1];
        };
        const std::string waiting = "waiting for the device's verdict, ";
        ASSERT_TRUE(WaitUntil([&] { return StartsWith(progress(), waiting + "0 s"); }, kWaitMs))
            << progress();
        // Ten pauses of 100 ms keep the questions going for at least a second of the three that
        // the verdict takes. The count has begun at 0 s and still has 2 s ahead of it, which the
        // next check waits for.
        for (int i = 0; i < 10; ++i) {
            EXPECT_TRUE(D().Answers(Window::FleetWindow, 200)) << i;
            EXPECT_TRUE(D().Answers(Window::UpgradeDialog, 200)) << i;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(WaitUntil([&] { return progress() == waiting + "2 s"; }, 2500)) << progress();
        ASSERT_TRUE(WaitForOverall("1 of 1 devices upgraded", kCommandMs));
        D().Click(IDC_CLOSE);
        EXPECT_TRUE(D().WaitForFleetWindow(false, kWaitMs));
    });
    SkipIfNotSearched();
}

// More devices than the list shows: the rows of the running ones come into view.
TEST_F(FleetWindow, TheRunningRowsComeIntoView) {
    std::vector<BootBehaviour> behaviours = Slow(30, 0);
    // The last device alone is paced. The others pass quickly, and this one runs long enough for
    // its row to be caught while it is in progress.
    behaviours.back().readRateBytesPerSecond = kSlowRate / 4; // a second for the image
    Rack rack(behaviours);
    FirmwareFile firmware(kImageBytes);
    D().Run([&] {
        if (!UpgradeAllFound(rack.Size(), firmware.Path())) {
            return;
        }
        ASSERT_TRUE(D().WaitForFleetWindow(true, kWaitMs));
        const int last = static_cast<int>(rack.Size()) - 1;
        // A condition for the rest of the test: if row 29 were in view from the start, finding it
        // there later would prove nothing. Should the list grow taller, the rack needs more
        // devices.
        EXPECT_FALSE(D().RowInView(IDC_FLEET_LIST, last)) << "the list shows every row at once";
        D().Click(IDC_START);
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::vector<std::vector<std::string>> rows = D().Rows(IDC_FLEET_LIST);
                // The size is tested first, so the last row is not read before the list is filled.
                // Text in the middle column means that the device is in progress.
                return rows.size() == rack.Size() && !rows[last][1].empty();
            },
            kCommandMs));
        EXPECT_TRUE(D().RowInView(IDC_FLEET_LIST, last));
        ASSERT_TRUE(WaitUntil([] { return D().Enabled(IDC_CLOSE); }, kCommandMs));
        D().Click(IDC_CLOSE);
        EXPECT_TRUE(D().WaitForFleetWindow(false, kWaitMs));
    });
    SkipIfNotSearched();
}

// Each upgraded device is waited for until it answers the search again, while the window
// answers; Stop keeps waiting for the restarting devices, Stop Now ends the waits.
TEST_F(FleetWindow, UpgradedDevicesAreWaitedForUntilTheyAnswerAgain) {
    // The first device is back after three seconds, the second never, so one wait ends by itself
    // and the other has to be ended by the user.
    Rack rack({BootBehaviour{.restartSeconds = 3}, BootBehaviour{.noReturn = true}});
    FirmwareFile firmware(kImageBytes);
    D().Run([&] {
        if (!UpgradeAllFound(rack.Size(), firmware.Path())) {
            return;
        }
        ASSERT_TRUE(StartFleet());
        // A device that has accepted its image but has not answered again is counted neither as
        // done nor as running.
        ASSERT_TRUE(WaitForOverall("0 of 2 devices done, 0 running, 2 restarting", kWaitMs))
            << D().Text(IDC_FLEET_OVERALL);
        const auto progress = [](size_t row) {
            const std::vector<std::vector<std::string>> rows = D().Rows(IDC_FLEET_LIST);
            return rows.size() > row ? rows[row][1] : std::string();
        };
        EXPECT_TRUE(StartsWith(progress(0), "Restarting (")) << progress(0);
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(D().Answers(Window::FleetWindow, 200)) << i;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ASSERT_TRUE(WaitForOverall("1 of 2 devices done, 0 running, 1 restarting", kWaitMs))
            << D().Text(IDC_FLEET_OVERALL);
        const std::string back = D().Rows(IDC_FLEET_LIST)[0][2];
        EXPECT_TRUE(UpgradedAndBack(back)) << back;
        // The second device's wait goes on counting after the first has returned, here up to 5 s,
        // which is past the three seconds of the other's restart.
        EXPECT_TRUE(WaitUntil([&] { return progress(1) == "Restarting (5 s)"; }, kWaitMs))
            << progress(1);

        // No transfer is left to finish, yet the run does not end here: the first Stop leaves the
        // wait in place and the second ends it.
        D().Click(IDC_STOP);
        EXPECT_TRUE(WaitForOverall("Stopping: 0 running will finish, 1 restarting are waited for, "
                                   "no further device starts (Stop Now cuts them and ends the "
                                   "waits)",
                                   kWaitMs))
            << D().Text(IDC_FLEET_OVERALL);
        D().Click(IDC_STOP);
        // The device whose wait was cut still counts as upgraded, because its verdict was a
        // success. Only the words in parentheses in its row tell that its return was not seen.
        ASSERT_TRUE(WaitForOverall("2 of 2 devices upgraded", kWaitMs))
            << D().Text(IDC_FLEET_OVERALL);
        EXPECT_EQ(D().Rows(IDC_FLEET_LIST)[1][2],
                  std::string(kUpgraded) + " (not waited for: interrupted)");
        D().Click(IDC_CLOSE);
        EXPECT_TRUE(D().WaitForFleetWindow(false, kWaitMs));
    });
    SkipIfNotSearched();
    for (size_t i = 0; i < rack.Size(); ++i) {
        EXPECT_EQ(rack.Device(i).Sessions().size(), 1u) << "the boot service is asked once";
    }
}

// Many devices, a few at a time: the run holds no more workers than that, and when the window
// has closed no worker thread and no connection is left.
TEST_F(FleetWindow, SixtyFourDevicesLeaveNoThreadOrConnectionBehind) {
    Rack rack(Slow(64, 0));
    FirmwareFile firmware(4096);
    D().Run([&] {
        if (!UpgradeAllFound(rack.Size(), firmware.Path())) {
            return;
        }
        ASSERT_TRUE(StartFleet());
        int mostWorkers = 0;
        EXPECT_TRUE(WaitUntil(
            [&] {
                // The census is sampled at every poll and the highest number kept, so the limit is
                // checked over the whole run and not just at its end. A shorter peak between two
                // polls is not seen.
                mostWorkers = std::max(mostWorkers, CurrentFleetCensus().workers);
                return D().Text(IDC_FLEET_OVERALL) == "64 of 64 devices upgraded";
            },
            kCommandMs))
            << D().Text(IDC_FLEET_OVERALL);
        EXPECT_LE(mostWorkers, 4);
        D().Click(IDC_CLOSE);
        EXPECT_TRUE(D().WaitForFleetWindow(false, kWaitMs));
        // Checked inside the scenario, while the program is still running, so it is the closing of
        // the window that must have ended the workers and not the end of the program.
        EXPECT_EQ(CurrentFleetCensus(), FleetCensus{});
    });
    SkipIfNotSearched();
    for (size_t i = 0; i < rack.Size(); ++i) {
        EXPECT_EQ(rack.Device(i).Sessions().size(), 1u) << i;
    }
}

} // namespace
} // namespace ui_test
