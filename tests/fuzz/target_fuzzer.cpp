// Any text as a TARGET: it is either refused with a short, printable error that quotes it, or
// taken as a device's dotted address or a host name that no lookup could read as an address in
// another spelling (inet_aton is what the system's lookups try first).
#include "base/printable_text.h"
#include "fleet/targets.h"
#include "net/address_text.h"
#include "tests/fuzz/require.h"

#include <arpa/inet.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Longest error: the quoted text (80 characters of up to 4 bytes, quotes) and the reason.
constexpr size_t kMaxErrorBytes = 4 * kMaxQuotedCharacters + 256;

bool Printable(const std::string& text) {
    return PrintableText(text) == text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Target target{"unchanged", 7};
    std::string error;
    if (!ParseTarget(text, 9500, &target, &error)) {
        Require(target.address == "unchanged" && target.port == 7);
        Require(error.rfind(QuotedText(text) + " ", 0) == 0);
        Require(error.size() <= kMaxErrorBytes && Printable(error));
        return 0;
    }
    Require(error.empty());
    Require(target.address.find(':') == std::string::npos);
    in_addr system{};
    const bool systemReads = inet_aton(target.address.c_str(), &system) != 0;
    if (const std::optional<uint32_t> dotted = ParseDottedAddress(target.address)) {
        Require(IsDeviceAddress(*dotted) && !IsHostName(target.address));
        Require(DottedText(*dotted) == target.address);
        Require(systemReads && system.s_addr == *dotted);
    } else {
        Require(IsHostName(target.address) && !systemReads);
    }
    // What a target prints as reads back as the same target.
    Target again;
    Require(ParseTarget(TargetText(target), 1, &again, &error));
    Require(again.address == target.address && again.port == target.port);
    return 0;
}
