/*
 * Runs simulated devices on loopback addresses and waits for what they record. The constructor
 * starts them and then writes the firmware file, so a test checks Started() before it uses ports
 * or targets. The devices share one gauge, which SessionCounts watches through WaitUntil until no
 * connection is left. The free functions at the end build behaviours that differ from the defaults
 * only in what they are given.
 */
#include "tests/support/device_rack.h"

#include <chrono>
#include <thread>

DeviceRack::DeviceRack(const std::vector<BootBehaviour>& behaviours, size_t imageBytes,
                       int receiveBufferBytes)
    : m_gauge(std::make_shared<ConnectionGauge>()), m_fileBytes(imageBytes) {
    for (size_t i = 0; i < behaviours.size(); ++i) {
        BootServiceOptions options;
        options.address = Address(i);
        options.port = 0;
        options.behaviour = behaviours[i];
        options.gauge = m_gauge;
        options.receiveBufferBytes = receiveBufferBytes;
        m_devices.push_back(std::make_unique<BootService>(options));
        // Start() stands first, so that the remaining devices are still started after one failed;
        // a single failure leaves m_started false.
        m_started = m_devices.back()->Start() && m_started;
    }
    m_digest = m_folder.WriteFile("fw.bin", imageBytes);
}

std::string DeviceRack::Address(size_t i) {
    return "127.0.0." + std::to_string(2 + i);
}

std::string DeviceRack::Target(size_t i) const {
    return Address(i) + ":" + std::to_string(m_devices[i]->Port());
}

std::vector<std::string> DeviceRack::Targets() const {
    std::vector<std::string> targets;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        targets.push_back(Target(i));
    }
    return targets;
}

// Neither wait's result is looked at: after a timeout the counts come back as they are, and the
// caller's comparison shows the difference.
std::vector<size_t> DeviceRack::SessionCounts(const std::vector<size_t>& expected) const {
    for (size_t i = 0; i < m_devices.size() && i < expected.size(); ++i) {
        m_devices[i]->WaitForSessions(expected[i], 10000);
    }
    WaitUntil([this] { return m_gauge->Current() == 0; });
    std::vector<size_t> counts;
    for (const auto& device : m_devices) {
        counts.push_back(device->SessionCount());
    }
    return counts;
}

bool WaitUntil(const std::function<bool()>& condition, int limitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    // Checked before the deadline, so the condition is tried at least once even with limitMs 0.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

BootBehaviour Answer(uint32_t status) {
    BootBehaviour behaviour;
    behaviour.status = status;
    return behaviour;
}

BootBehaviour Verdict(BootVerdict verdict, bool wrongMagic) {
    BootBehaviour behaviour;
    behaviour.verdict = verdict;
    behaviour.wrongMagic = wrongMagic;
    return behaviour;
}

BootBehaviour ReadingAt(int bytesPerSecond) {
    BootBehaviour behaviour;
    behaviour.readRateBytesPerSecond = bytesPerSecond;
    return behaviour;
}
