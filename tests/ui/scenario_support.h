// What the window scenarios share: time limits, firmware files, the driver and its message
// boxes.
#pragma once

#include "tests/ui/driver.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace ui_test {

inline constexpr int kWaitMs = 15000;
inline constexpr int kCommandMs = 60000;

// A firmware image in the temporary folder, removed again at the end of the test. Paths are
// UTF-8, as the dialog's fields hold them.
class FirmwareFile {
public:
    explicit FirmwareFile(size_t size, const std::string& prefix = "quarix-ui-") {
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        }
        // Unique per run, so that suites running side by side keep their own files.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        std::string file = prefix + name + "-" + std::to_string(stamp) + ".bin";
        m_path = std::filesystem::temp_directory_path() / std::u8string(file.begin(), file.end());
        std::ofstream out(m_path, std::ios::binary);
        for (size_t i = 0; i < size; ++i) {
            out.put(static_cast<char>(i * 7));
        }
    }
    ~FirmwareFile() { std::filesystem::remove(m_path); }
    std::string Path() const {
        std::u8string text = m_path.u8string();
        return std::string(text.begin(), text.end());
    }

private:
    std::filesystem::path m_path;
};

inline Driver& D() {
    return TheDriver();
}

// A message box the command must show now, with the program's title and the exclamation icon.
inline std::string Message() {
    std::optional<MessageBoxSeen> box = D().TakeMessageBox(kWaitMs);
    if (!box) {
        ADD_FAILURE() << "no message box";
        return {};
    }
    EXPECT_EQ(box->caption, D().ApplicationTitle());
    EXPECT_TRUE(box->exclamation);
    return box->text;
}

} // namespace ui_test
