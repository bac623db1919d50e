// The live panel of a fleet run and the single upgrade's progress line on a real terminal (a
// pseudo-terminal the test holds): what they draw while devices run, the device lines printed
// through the panel, that it takes itself off the screen at the end, and that both keep
// within the terminal's size as it changes.
#include "cli/fleet_panel.h"
#include "cli/progress.h"
#include "cli/terminal.h"
#include "fleet/fleet.h"

#include "tests/support/device_rack.h"
#include "tests/support/fleet_rack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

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
    // As a terminal window resized by its user; the program learns of it by SIGWINCH.
    void Resize(unsigned short columns, unsigned short rows) {
        const winsize size{rows, columns, 0, 0};
        ioctl(m_master, TIOCSWINSZ, &size);
        kill(getpid(), SIGWINCH);
    }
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
        FleetPanel panel(terminal.Stream(), true, [&] { return fleet.Snapshot(); });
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

// The lines of each drawing of the panel, in order: what was written between two erasures.
// offsets: where each drawing began on the screen.
std::vector<std::vector<std::string>> Drawings(const std::string& screen,
                                               std::vector<size_t>* offsets) {
    static const std::regex kErase("\x1b\\[\\d+A\r\x1b\\[J");
    std::vector<std::vector<std::string>> drawings;
    size_t start = 0;
    auto add = [&](size_t end) {
        std::vector<std::string> lines;
        std::string text = screen.substr(start, end - start);
        for (size_t at = 0, next; (next = text.find('\n', at)) != std::string::npos;
             at = next + 1) {
            std::string line = text.substr(at, next - at);
            line.erase(std::remove(line.begin(), line.end(), '\r'), line.end());
            lines.push_back(line);
        }
        if (!lines.empty()) {
            drawings.push_back(lines);
            offsets->push_back(start);
        }
    };
    for (std::sregex_iterator it(screen.begin(), screen.end(), kErase), end; it != end; ++it) {
        add(static_cast<size_t>(it->position()));
        start = static_cast<size_t>(it->position() + it->length());
    }
    add(screen.size());
    return drawings;
}

TEST(FleetPanel, KeepsWithinTheTerminalAndFollowsAResize) {
    Terminal terminal;
    ASSERT_NE(terminal.Stream(), nullptr);
    terminal.Resize(40, 6);
    DeviceRack rack(std::vector<BootBehaviour>(8, ReadingAt(50000)), 60000);
    ASSERT_TRUE(rack.Started());
    CheckedImage image;
    std::string error;
    ASSERT_TRUE(CheckImage(rack.File(), &image, &error)) << error;
    FleetSettings settings;
    settings.image = &image;
    settings.parallel = 8;
    Fleet fleet(RackTargets(rack), settings);
    std::atomic<size_t> resizedAt{std::string::npos};
    {
        FleetPanel panel(terminal.Stream(), true, [&] { return fleet.Snapshot(); });
        std::jthread resizer([&] {
            if (WaitUntil([&] {
                    return terminal.Screen().find("... and 5 more") != std::string::npos;
                })) {
                resizedAt = terminal.Screen().size();
                terminal.Resize(100, 30);
            }
        });
        fleet.Run();
    }
    ASSERT_NE(resizedAt.load(), std::string::npos) << terminal.Screen();
    std::vector<size_t> offsets;
    const std::vector<std::vector<std::string>> drawings = Drawings(terminal.Screen(), &offsets);
    bool wide = false;
    for (size_t i = 0; i < drawings.size(); ++i) {
        const std::vector<std::string>& lines = drawings[i];
        // Begun before the resize: within 40 columns and 6 rows less the cursor's row.
        if (i + 1 < drawings.size() && offsets[i + 1] <= resizedAt) {
            EXPECT_LE(lines.size(), 5u);
            for (const std::string& line : lines) {
                EXPECT_LE(line.size(), 39u) << line;
            }
        }
        // Once the terminal is larger, every running device has its line in full.
        if (offsets[i] > resizedAt && lines.size() == 9) {
            wide = wide || lines.front().size() > 39;
            EXPECT_EQ(lines.back().find(" of 8 devices done, 8 running"), 1u) << lines.back();
        }
    }
    EXPECT_TRUE(wide) << terminal.Screen();
    EXPECT_NE(terminal.Screen().find("\n  ... and 5 more\r\n"), std::string::npos);
}

TEST(ProgressLine, KeepsWithinTheTerminalAndIsDrawnAgainWhenItNarrows) {
    Terminal terminal;
    ASSERT_NE(terminal.Stream(), nullptr);
    terminal.Resize(30, 10);
    {
        ProgressDisplay display(terminal.Stream(), true);
        display.Sent(0, 3000000);
        display.Sent(3000000, 3000000);
        display.End();
        terminal.Resize(100, 10);
        display.Sent(3000000, 3000000);
        ASSERT_TRUE(WaitUntil(
            [&] { return terminal.Screen().find("2.9 MiB / 2.9 MiB") != std::string::npos; }));
        // The open line, 70 columns or so, now takes three rows: drawn again from its first.
        terminal.Resize(30, 10);
        EXPECT_TRUE(WaitUntil([&] {
            return terminal.Screen().find("\x1b[2A\r") != std::string::npos;
        })) << terminal.Screen();
    }
    const std::string screen = terminal.Screen();
    // Each drawing of the line, without the sequences that move and clear.
    std::vector<std::string> drawn;
    static const std::regex kSequence("\x1b\\[\\d*[AJ]");
    const std::string plain = std::regex_replace(screen, kSequence, "");
    for (size_t at = 0, next; at < plain.size(); at = next + 1) {
        next = plain.find_first_of("\r\n", at);
        next = next == std::string::npos ? plain.size() : next;
        if (next > at) {
            drawn.push_back(plain.substr(at, next - at));
        }
    }
    ASSERT_GE(drawn.size(), 4u) << screen;
    EXPECT_LE(drawn[0].size(), 29u) << drawn[0];
    EXPECT_LE(drawn[1].size(), 29u) << drawn[1];
    EXPECT_GT(drawn[2].size(), 29u) << drawn[2];
    EXPECT_LE(drawn.back().size(), 29u) << drawn.back();
}

TEST(TerminalResizeWatch, CallsOnEachResizeAndPutsBackTheEarlierHandling) {
    signal(SIGWINCH, SIG_DFL);
    {
        std::atomic<int> calls{0};
        TerminalResizeWatch watch([&] { ++calls; });
        kill(getpid(), SIGWINCH);
        EXPECT_TRUE(WaitUntil([&] { return calls >= 1; }));
    }
    struct sigaction now = {};
    sigaction(SIGWINCH, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

} // namespace
