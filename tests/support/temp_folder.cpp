/*
 * Makes a fresh folder for one test, fills it with repeatable files and removes it again with the
 * object. Names cross the interface as UTF-8 strings and are turned into filesystem paths here, so
 * the platform's narrow encoding does not matter. The constructor must succeed before files are
 * written, and it throws when the folder cannot be created.
 */
#include "tests/support/temp_folder.h"

#include "protocol/sha256.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <vector>

std::string Utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path FromUtf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

namespace {

// The build's tree is its owner's alone only when the clone lies so; a run from a clone beneath
// a folder others may write (as /tmp) names a private folder elsewhere instead.
std::filesystem::path KeptFromOthersFolder() {
    // An empty variable counts as unset, so the build's own folder is used then.
    const char* named = std::getenv("QUARIX_TEST_KEPT_FOLDER");
    return named != nullptr && *named != '\0' ? FromUtf8(named) : FromUtf8(QUARIX_KEPT_TEMP_FOLDER);
}

} // namespace

TempFolder::TempFolder(TempPlace place) {
    // The counter tells folders of one process apart even when the clock gives the same stamp
    // twice.
    static std::atomic<int> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    const std::filesystem::path under = place == TempPlace::System
                                            ? std::filesystem::temp_directory_path()
                                            : KeptFromOthersFolder();
    m_path = under / ("quarix-test-" + std::to_string(stamp) + "-" + std::to_string(++counter));
    std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder() {
    // The error is dropped because a destructor must not throw; a file still open on Windows may
    // leave the folder behind.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempFolder::PathOf(const std::string& utf8Name) const {
    return Utf8(m_path / FromUtf8(utf8Name));
}

std::string TempFolder::WriteFile(const std::string& utf8Name, size_t size) const {
    std::vector<char> bytes(size);
    // Seeded with the size, so equal sizes give equal bytes and the same digest on each run.
    std::mt19937 random(static_cast<unsigned>(size));
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    std::ofstream out(m_path / FromUtf8(utf8Name), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << utf8Name;
    Sha256 digest;
    digest.Update(bytes.data(), bytes.size());
    return digest.FinishHex();
}
