/*
 * Converts by way of char8_t strings, which std::filesystem takes and gives as UTF-8 whatever the
 * platform's narrow encoding.
 */
#include "base/utf8_path.h"

std::filesystem::path PathOfUtf8(const std::string& text) {
    return std::filesystem::path(
        std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string Utf8OfPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}
