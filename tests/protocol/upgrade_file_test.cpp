// Which firmware paths SendFirmware takes: files it must refuse before a single byte goes
// out, and names beyond ASCII, which must reach the device intact; and a file that changes
// while it goes out.
#include "tests/support/file_changes.h"
#include "tests/support/upgrade_test_support.h"

#include "net/socket_api.h"
#include "net/socket_utils.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

namespace {

struct RefusedCase {
    const char* name;
    // Makes the path to try, inside the folder where it is a file of its own.
    std::function<std::string(const TempFolder&)> make;
};

const RefusedCase kRefusedCases[] = {
    {"missing_file", [](const TempFolder& f) { return f.PathOf("no-such-image.bin"); }},
    {"folder",
     [](const TempFolder& f) {
         std::filesystem::create_directory(f.Path() / "images");
         return f.PathOf("images");
     }},
    // The null device under its POSIX name, or its Windows one.
    {"device",
     [](const TempFolder&) {
         return std::string(std::filesystem::exists("/dev/null") ? "/dev/null" : "NUL");
     }},
    // Sparse, so it costs no disk space; its size no longer fits the device's signed length.
    {"two_gibibytes",
     [](const TempFolder& f) {
         f.WriteFile("huge.bin", 0);
         std::filesystem::resize_file(f.Path() / "huge.bin", uint64_t{1} << 31);
         return f.PathOf("huge.bin");
     }},
};

class RefusedFileTest : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFileTest, RefusedBeforeAnythingIsSent) {
    TempFolder folder;
    const std::string path = GetParam().make(folder);
    FirmwareFile file;
    std::string cause;
    EXPECT_FALSE(OpenFirmwareFile(path.c_str(), &file, &cause));
    EXPECT_FALSE(cause.empty());

    BootServiceOptions options;
    options.port = 0;
    BootService device(options);
    ASSERT_TRUE(device.Start());
    const ConnectResult connection = ConnectTimeout("127.0.0.1", device.Port(), kUpgradeConnectMs);
    ASSERT_TRUE(connection.Connected());
    EXPECT_EQ(SendFirmware(connection.socket, path.c_str()).failure, UpgradeFailure::FileNotOpened);
    closesocket(connection.socket);
    EXPECT_EQ(OnlySession(device).headerBytes, 0);
}

INSTANTIATE_TEST_SUITE_P(Upgrade, RefusedFileTest, ::testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(UpgradeFile, ImageOneByteUnderTheLimitIsAccepted) {
    TempFolder folder;
    folder.WriteFile("largest.bin", 0);
    std::filesystem::resize_file(folder.Path() / "largest.bin", (uint64_t{1} << 31) - 1);
    BootServiceOptions options;
    options.port = 0;
    options.behaviour.resetAfterBytes = 0; // the header is all this test needs
    BootService device(options);
    ASSERT_TRUE(device.Start());

    RunExchange(device.Port(), folder.PathOf("largest.bin"));

    const BootSession session = OnlySession(device);
    ASSERT_EQ(session.headerBytes, 8);
    EXPECT_EQ(session.length, 0x7FFFFFFFu);
}

TEST(UpgradeFile, NameBeyondAsciiUploadsIntact) {
    TempFolder folder;
    const std::string name =
        "\xE5\x9B\xBA\xE4\xBB\xB6-\xE5\x8D\x87\xE7\xBA\xA7 v2.bin"; // 固件-升级 v2.bin
    std::filesystem::create_directory(folder.Path() / FromUtf8("\xE8\xAE\xBE\xE5\xA4\x87"));
    const std::string relative = "\xE8\xAE\xBE\xE5\xA4\x87/" + name; // 设备/...
    const std::string digest = folder.WriteFile(relative, 70000);
    BootServiceOptions options;
    options.port = 0;
    BootService device(options);
    ASSERT_TRUE(device.Start());

    const ExchangeResult result = RunExchange(device.Port(), folder.PathOf(relative));

    EXPECT_EQ(result.outcome, UpgradeOutcome::Succeeded);
    const BootSession session = OnlySession(device);
    EXPECT_EQ(session.imageBytes, 70000u);
    EXPECT_EQ(session.sha256, digest);
}

// The file is read piece by piece while it goes out, so a file cut short meanwhile shows; on
// Windows the open image cannot be cut, and goes out whole.
TEST(UpgradeFile, FileCutShortWhileSendingFails) {
    TempFolder folder;
    const std::string digest = folder.WriteFile("shrinking.bin", 1 << 20);
    BootServiceOptions options;
    options.port = 0;
    options.receiveBufferBytes = 8192;
    options.behaviour.stallMs = 1500;
    options.behaviour.stallAfterBytes = 16384;
    BootService device(options);
    ASSERT_TRUE(device.Start());

    FileChange cut = FileChange::Failed;
    std::thread cutter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cut = CutShort(folder.PathOf("shrinking.bin"), 100000);
    });
    ExchangeSettings settings;
    settings.sendBufferBytes = 8192;
    const ExchangeResult result =
        RunExchange(device.Port(), folder.PathOf("shrinking.bin"), settings);
    cutter.join();

    ASSERT_EQ(cut, ChangeOfAnOpenImage());
    const BootSession session = OnlySession(device);
    if (cut == FileChange::Made) {
        EXPECT_EQ(result.failure, UpgradeFailure::FileShort);
        EXPECT_EQ(result.outcome, UpgradeOutcome::SendingFailed);
        EXPECT_FALSE(session.imageComplete);
    } else {
        EXPECT_EQ(result.outcome, UpgradeOutcome::Succeeded);
        EXPECT_EQ(session.sha256, digest);
    }
}

} // namespace
