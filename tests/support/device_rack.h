// A rack of simulated devices for the tests of runs with many devices: device i on
// 127.0.0.(2 + i), any free port, all counted by one gauge; and the firmware file they get.
#pragma once

#include "tests/support/temp_folder.h"
#include "tools/devsim/boot_service.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DeviceRack {
public:
    explicit DeviceRack(const std::vector<BootBehaviour>& behaviours, size_t imageBytes = 5000,
                        int receiveBufferBytes = 0);

    static std::string Address(size_t i);

    bool Started() const { return m_started; }
    std::string File() const { return m_folder.PathOf("fw.bin"); }
    size_t FileBytes() const { return m_fileBytes; }
    const std::string& Digest() const { return m_digest; }
    const TempFolder& Folder() const { return m_folder; }
    ConnectionGauge& Gauge() { return *m_gauge; }
    const BootService& Device(size_t i) const { return *m_devices[i]; }
    size_t Size() const { return m_devices.size(); }
    // "ADDRESS:PORT" of device i.
    std::string Target(size_t i) const;
    std::vector<std::string> Targets() const;

    // The sessions the devices recorded, once they recorded those expected and no connection
    // of the run is open any more.
    std::vector<size_t> SessionCounts(const std::vector<size_t>& expected) const;

private:
    std::shared_ptr<ConnectionGauge> m_gauge;
    std::vector<std::unique_ptr<BootService>> m_devices;
    bool m_started = true;
    TempFolder m_folder;
    size_t m_fileBytes;
    std::string m_digest;
};

// True once condition holds, false when limitMs passed first.
bool WaitUntil(const std::function<bool()>& condition, int limitMs = 10000);

BootBehaviour Answer(uint32_t status);
BootBehaviour Verdict(BootVerdict verdict, bool wrongMagic = false);
BootBehaviour ReadingAt(int bytesPerSecond);
