// The live panel of a fleet run on a real terminal (a pseudo-terminal the test holds): what
// it draws while devices run, the device lines printed through it, and that it takes itself
// off the screen at the end.
#include "cli/fleet_panel.h"

#include "tests/support/device_rack.h"
#include "tests/support/fleet_rack.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

// Both ends of a pseudo-terminal: the panel writes to the terminal's end, the test reads
// what a screen would get from the other.
class Terminal {
public:
    Terminal() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) {
            return;
        }
        const char* name = ptsname(m_master);
        m_stream = name == nullptr ? nullptr : std::fopen(name, "w");
        // Read as it is written, so that the terminal's buffer never fills up.
        m_reader = std::jthread([this](std::stop_token stop) {
            char buffer[4096];
            while (!stop.stop_requested()) {
                pollfd ready{m_master, POLLIN, 0};
                if (::poll(&ready, 1, 50) > 0) {
                    const ssize_t got = read(m_master, buffer, sizeof buffer);
                    if (got <= 0) {
                        break;
                    }
                    std::lock_guard lock(m_mutex);
                    m_screen.append(buffer, static_cast<size_t>(got));
                }
            }
        });
    }
    ~Terminal() {
        if (m_reader.joinable()) {
            m_reader.request_stop();
            m_reader.join();
        }
        if (m_stream != nullptr) {
            std::fclose(m_stream);
        }
        if (m_master >= 0) {
            close(m_master);
        }
    }

    std::FILE* Stream() const { return m_stream; }
    std::string Screen() {
        std::lock_guard lock(m_mutex);
        return m_screen;
    }

private:
    int m_master = -1;
    std::FILE* m_stream = nullptr;
    std::mutex m_mutex;
    std::string m_screen;
    std::jthread m_reader;
};

TEST(FleetPanel, DrawsTheRunningDevicesAndTakesItselfOffTheScreenAtTheEnd) {
    Terminal terminal;
    ASSERT_NE(terminal.Stream(), nullptr);
    DeviceRack rack({ReadingAt(100000), ReadingAt(100000), Answer(0)}, 60000);
    ASSERT_TRUE(rack.Started());
    const std::vector<ResolvedTarget> targets = RackTargets(rack);
    CheckedImage image;
    std::string error;
    ASSERT_TRUE(CheckImage(rack.File(), &image, &error)) << error;
    FleetSettings settings;
    settings.image = &image;
    settings.parallel = 2;
    Fleet fleet(targets, settings);
    {
        FleetPanel panel(terminal.Stream(), true, fleet);
        fleet.Run([&](const DeviceReport& report) {
            panel.Print(terminal.Stream(), TargetText(report.target) + " ended");
        });
    }
    ASSERT_TRUE(WaitUntil([&] { return terminal.Screen().find("\x1b[J") != std::string::npos; }));
    // The last thing drawn is gone once the panel is: the screen ends with an erase.
    ASSERT_TRUE(WaitUntil([&] {
        const std::string screen = terminal.Screen();
        return screen.size() >= 3 && screen.compare(screen.size() - 3, 3, "\x1b[J") == 0;
    }));
    const std::string screen = terminal.Screen();
    EXPECT_NE(screen.find("of 3 devices done, 2 running"), std::string::npos) << screen;
    EXPECT_NE(screen.find(TargetText(targets[0].target)), std::string::npos);
    // Each running device's line tells how far it is: its transfer, or its wait for the verdict.
    EXPECT_TRUE(screen.find("%  ") != std::string::npos ||
                screen.find("waiting for the device's verdict, ") != std::string::npos)
        << screen;
    for (const ResolvedTarget& target : targets) {
        EXPECT_NE(screen.find(TargetText(target.target) + " ended"), std::string::npos);
    }
}

} // namespace
