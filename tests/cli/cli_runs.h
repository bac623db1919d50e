// What the end-to-end tests of quarix-cli upgrade share: its command lines, the texts it
// prints, and the journals earlier runs left.
#pragma once

#include "tests/support/temp_folder.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

inline const std::string kCli = QUARIX_CLI;
inline const std::string kSucceeded =
    "The upgrade procedure has succeeded and the device is restarting...";

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// quarix-cli's arguments to upgrade targets with file, waiting 1 s for each verdict.
inline std::vector<std::string> Upgrade(std::vector<std::string> options,
                                        const std::vector<std::string>& targets,
                                        const std::string& file) {
    std::vector<std::string> arguments = {"upgrade", "--reply-timeout", "1"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.insert(arguments.end(), targets.begin(), targets.end());
    arguments.push_back(file);
    return arguments;
}

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The file at path (UTF-8), whole.
inline std::string Contents(const std::string& path) {
    std::ifstream in(FromUtf8(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A journal line for the device at target "ADDRESS:PORT", as an earlier run wrote it.
inline std::string EarlierLine(const std::string& target, const std::string& sha256,
                               const std::string& outcome) {
    const size_t colon = target.find(':');
    return nlohmann::json{{"time", "2026-12-18T22:10:00.000Z"},
                          {"host", "pc"},
                          {"address", target.substr(0, colon)},
                          {"port", std::stoi(target.substr(colon + 1))},
                          {"file", "fw.bin"},
                          {"sha256", sha256},
                          {"outcome", outcome},
                          {"attempt", 1}}
               .dump() +
           "\n";
}
