// File names are UTF-8 inside the program; the platform's file calls take them as paths.
#pragma once

#include <filesystem>
#include <string>

std::filesystem::path PathOfUtf8(const std::string& text);
std::string Utf8OfPath(const std::filesystem::path& path);
