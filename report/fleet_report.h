// What a fleet run tells: a line per device as it ends and the tally, or one JSON object.
#pragma once

#include "fleet/run_types.h"
#include "report/device_cause.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

// The line that tells which image went out: "SHA-256 HEX  FILE", as sha256sum has it.
std::string ImageDigestLine(const std::string& path, const std::string& sha256);

// "Signed by KEYFILE (SHA-256 of the key FINGERPRINT)": which trusted key vouched for the image.
std::string SignedByLine(const std::string& keyPath, const std::string& fingerprint);

// A window's line for an image that no trusted key is there to check.
inline constexpr const char* kNotSignedLine = "Not signed: no trusted key is installed";
// Said once by a run whose image no trusted key is there to check.
inline constexpr const char* kUncheckedImageLine =
    "No trusted key is installed: the image's signature is not checked";

// "1 device", "2 devices".
std::string DevicesText(size_t devices);

// "Upgrading N devices with FILE (BYTES bytes, SHA-256 HEX), P at a time", P no more than N,
// and when resuming "; S already upgraded, not contacted".
std::string FleetHeading(size_t devices, const FleetImage& image, int parallel,
                         std::optional<int> alreadyUpgraded = {});
// "Would upgrade N devices with FILE (BYTES bytes, SHA-256 HEX)": what a dry run found.
std::string DryRunHeading(size_t wouldBeUpgraded, const FleetImage& image);
// "Would not upgrade: CAUSE": a dry run's last line when a check before the first connection
// refused the run.
std::string DryRunRefusalLine(const std::string& cause);
// "TEXT (CAUSE)": TEXT the outcome's, CAUSE why, for every outcome but success and those of a
// device that holds the image or would be sent it; a success tells what its return check saw.
std::string DeviceResultText(const DeviceReport& report, const CauseWording& wording);
// "ADDRESS:PORT  TEXT (CAUSE)", as DeviceResultText.
std::string DeviceLine(const DeviceReport& report, const CauseWording& wording);
// The devices that did not succeed, a line per outcome in the outcome table's order:
// "TEXT: ADDRESS:PORT, ADDRESS:PORT".
std::vector<std::string> FailureList(const std::vector<DeviceReport>& reports);
// DeviceLine of an attempt that is to be made again, and "; attempt A of N, trying again".
std::string RetryLine(const DeviceReport& report, int retries, const CauseWording& wording);
// A single upgrade's line for the attempt that is to be made again:
// "ADDRESS:PORT  Trying again (attempt A+1 of N) after: TEXT (CAUSE)".
std::string SingleRetryLine(const DeviceReport& report, int retries, const CauseWording& wording);
// "K of N devices upgraded", and when resuming " (S already upgraded)".
std::string FleetTally(const std::vector<DeviceReport>& reports, bool resuming = false);
// "K of N devices upgraded", then ", F failed" and ", S not started" where there are any: every
// kind a window's run ends in.
std::string FleetOutcomeTally(const std::vector<DeviceReport>& reports);
// What a run leaves on a terminal whose panel it drew, at its end: FleetOutcomeTally and the
// run's duration: "12 of 50 devices upgraded, 1 failed, 37 not started; 1:05 elapsed".
std::string FleetEndLine(const std::vector<DeviceReport>& reports, double seconds);
// The devices upgraded in this run.
int SucceededCount(const std::vector<DeviceReport>& reports);
int AlreadyUpgradedCount(const std::vector<DeviceReport>& reports);

// The run as one object: its id, the image, the settings, and every device in target order,
// with the cause as "detail" for every outcome but success. An empty sha256 or signedBy is null.
nlohmann::ordered_json FleetJson(const std::string& run, const FleetImage& image, int parallel,
                                 double seconds, const std::vector<DeviceReport>& reports,
                                 const CauseWording& wording);

// text as a JSON string, or null when it is empty.
nlohmann::ordered_json JsonTextOrNull(const std::string& text);

// seconds rounded to milliseconds, as every JSON time of quarix-cli.
double JsonSeconds(double seconds);

// "returned_after": the seconds from the device's verdict until it answered the search again,
// when the return check saw it.
void AddReturnedAfter(const DeviceReport& report, nlohmann::ordered_json& object);
