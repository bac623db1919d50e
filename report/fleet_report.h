// What a fleet run tells: a line per device as it ends and the tally, or one JSON object.
#pragma once

#include "fleet/fleet.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

struct FleetImage {
    std::string file;
    uint32_t bytes = 0;
    std::string sha256;
    std::string signedBy; // the trusted key's fingerprint; "" when no signature was asked for
};

// The line that tells which image went out: "SHA-256 HEX  FILE", as sha256sum has it.
std::string ImageDigestLine(const std::string& path, const std::string& sha256);

// "Signed by KEYFILE (SHA-256 of the key FINGERPRINT)": which trusted key vouched for the image.
std::string SignedByLine(const std::string& keyPath, const std::string& fingerprint);

// "Upgrading N devices with FILE (BYTES bytes, SHA-256 HEX), P at a time"
std::string FleetHeading(size_t devices, const FleetImage& image, int parallel);
// "ADDRESS:PORT  TEXT", TEXT the line a single upgrade of the device would have ended with,
// and after it the cause in brackets where the outcome's text does not say enough.
std::string DeviceLine(const DeviceReport& report);
// "K of N devices upgraded"
std::string FleetTally(const std::vector<DeviceReport>& reports);
int SucceededCount(const std::vector<DeviceReport>& reports);

// The run as one object: the image, the settings, and every device in target order. An empty
// sha256 or signedBy is null.
nlohmann::ordered_json FleetJson(const FleetImage& image, int parallel, double seconds,
                                 const std::vector<DeviceReport>& reports);

// text as a JSON string, or null when it is empty.
nlohmann::ordered_json JsonTextOrNull(const std::string& text);

// seconds rounded to milliseconds, as every JSON time of quarix-cli.
double JsonSeconds(double seconds);
