// Firmware files for the tests, in a private folder under the system's temporary folder.
#pragma once

#include <filesystem>
#include <string>

// Where a TempFolder is made. The system's temporary folder is one everyone may write, where
// no trusted key is taken from; the build's own tree is written by its owner alone, all the way
// up from the root, unless the clone lies beneath such a folder: then the folder that
// QUARIX_TEST_KEPT_FOLDER names (scripts/test makes one under /run or the home folder).
enum class TempPlace { System, KeptFromOthers };

// A folder of its own under the place, removed with everything in it.
class TempFolder {
public:
    explicit TempFolder(TempPlace place = TempPlace::System);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // A file of `size` pseudo-random bytes named utf8Name; returns its SHA-256.
    std::string WriteFile(const std::string& utf8Name, size_t size) const;
    // The UTF-8 path of utf8Name inside the folder, as SendFirmware takes it.
    std::string PathOf(const std::string& utf8Name) const;

private:
    std::filesystem::path m_path;
};

std::string Utf8(const std::filesystem::path& path);
std::filesystem::path FromUtf8(const std::string& text);
