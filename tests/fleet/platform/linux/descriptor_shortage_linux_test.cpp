// A run whose process may open few more files than it has open: the devices whose connections
// find no descriptor free wait for others to end instead of failing, and only a device that
// no other exchange could free one for ends without a connection. The devices are a
// quarix-devsim process, so that their own descriptors do not count.
#include "fleet/fleet.h"

#include "tests/support/child_process.h"
#include "tests/support/device_rack.h"
#include "tests/support/temp_folder.h"
#include "tests/support/unused_port.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr size_t kDevices = 40;

// The open descriptors' numbers, but that of the folder read for them.
std::set<int> OpenDescriptors() {
    std::set<int> open;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        open.insert(std::stoi(entry.path().filename().string()));
    }
    std::set<int> stillOpen;
    for (const int fd : open) {
        if (fcntl(fd, F_GETFD) != -1) {
            stillOpen.insert(fd);
        }
    }
    return stillOpen;
}

// Lets the process open `room` more files than it has open now, for its lifetime: the limit
// bounds the numbers of new descriptors, which take the lowest free ones.
class OpenFileRoom {
public:
    explicit OpenFileRoom(int room) {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        const std::set<int> open = OpenDescriptors();
        int limit = 0;
        for (int free = 0; free < room || open.count(limit) > 0; ++limit) {
            free += open.count(limit) == 0 ? 1 : 0;
        }
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(limit);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~OpenFileRoom() { setrlimit(RLIMIT_NOFILE, &m_saved); }
    OpenFileRoom(const OpenFileRoom&) = delete;
    OpenFileRoom& operator=(const OpenFileRoom&) = delete;

private:
    rlimit m_saved{};
};

class DescriptorShortage : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        // The sanitizers check memory through pipes of their own, which a process out of
        // descriptors cannot open: they would report faults that are none.
        GTEST_SKIP() << "the sanitizers need descriptors of their own";
#endif
        ASSERT_NE(m_port, 0);
        ASSERT_TRUE(m_devices.WaitForText("ready\n", 10000)) << m_devices;
        m_folder.WriteFile("fw.bin", 5000);
        std::string error;
        ASSERT_TRUE(CheckImage(m_folder.PathOf("fw.bin"), &m_image, &error)) << error;
        for (size_t i = 0; i < kDevices; ++i) {
            m_targets.push_back({{DeviceRack::Address(i), m_port}, DeviceRack::Address(i)});
        }
    }
    void TearDown() override {
        m_devices.Stop(SIGTERM, 5000);
    }

    std::vector<DeviceReport> Run(int room) {
        FleetSettings settings;
        settings.image = &m_image;
        settings.parallel = 8;
        OpenFileRoom limit(room);
        Fleet fleet(m_targets, settings);
        return fleet.Run();
    }

    uint16_t m_port = UnusedPort();
    BackgroundChild m_devices{QUARIX_DEVSIM,
                              {"--address", "127.0.0.2", "--devices", std::to_string(kDevices),
                               "--port", std::to_string(m_port), "--no-discovery"}};
    TempFolder m_folder;
    CheckedImage m_image;
    std::vector<ResolvedTarget> m_targets;
};

TEST_F(DescriptorShortage, DevicesWaitForADescriptorInsteadOfFailing) {
    const std::vector<DeviceReport> reports = Run(3);
    for (const DeviceReport& report : reports) {
        EXPECT_EQ(report.Outcome(), UpgradeOutcome::Succeeded) << TargetText(report.target);
    }
    // Never more at once than the descriptors allowed, though eight were to run; a device may
    // still be closing its end of a connection the run has closed already.
    const int peak = PeakConnections(m_devices.Err());
    EXPECT_GE(peak, 1);
    EXPECT_LE(peak, 4);
}

TEST_F(DescriptorShortage, WithNoneToWaitForTheDeviceIsNotConnectedAndSaysWhy) {
    const std::vector<DeviceReport> reports = Run(0);
    ASSERT_EQ(reports.size(), kDevices);
    for (const DeviceReport& report : reports) {
        EXPECT_EQ(report.Outcome(), UpgradeOutcome::NotConnected) << TargetText(report.target);
        EXPECT_EQ(report.result.connection, ConnectFailure::NoDescriptor);
    }
    EXPECT_EQ(PeakConnections(m_devices.Err()), 0);
}

} // namespace
