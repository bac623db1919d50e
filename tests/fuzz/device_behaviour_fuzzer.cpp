// Any text as a simulated device's --behaviour: it is either refused with a printable message
// that begins with the text quoted, no address taken, or taken for the dotted address before
// its '=' with every value within its item's range.
#include "base/printable_text.h"
#include "net/address_text.h"
#include "net/socket_api.h"
#include "tests/fuzz/require.h"
#include "tools/devsim/behaviour_items.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

constexpr uint32_t kUnset = 0xDEADBEEF;

// Whether each value of behaviour is its default or within its item's range.
bool WithinRanges(const BootBehaviour& behaviour) {
    const BootBehaviour defaults;
    for (const BehaviourItem& item : BehaviourItems()) {
        if (item.get == nullptr) {
            continue;
        }
        const long long value = item.get(behaviour);
        if (value != item.get(defaults) && (value < item.min || value > item.max)) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    uint32_t address = kUnset;
    BootBehaviour behaviour;
    const std::string wrong = ParseDeviceBehaviour(text, &address, &behaviour);
    if (!wrong.empty()) {
        Require(address == kUnset);
        Require(wrong.rfind(QuotedText(text), 0) == 0 && PrintableText(wrong) == wrong);
        return 0;
    }
    const std::optional<uint32_t> dotted = ParseDottedAddress(text.substr(0, text.find('=')));
    Require(dotted && address == ntohl(*dotted));
    Require(WithinRanges(behaviour));
    return 0;
}
