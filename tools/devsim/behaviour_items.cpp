/*
 * Turns command-line text into the settings of a simulated device, driven by one table that gives
 * each item its name, range, help and the functions that write and read its field.
 * ParseDeviceBehaviour splits the text at the equals sign and the commas and hands each item to
 * ApplyItem, which looks it up, checks its value and calls its setter. Items go from left to right
 * into the same BootBehaviour, so a later one can replace what an earlier one set. Errors travel
 * back as text, and an empty string means success.
 */
#include "tools/devsim/behaviour_items.h"

#include "base/printable_text.h"
#include "net/address_text.h"
#include "net/socket_api.h"
#include "options/options.h"

#include <algorithm>
#include <optional>
#include <type_traits>

namespace {

constexpr long long kIntMax = 0x7FFFFFFF;
constexpr long long kUint32Max = 0xFFFFFFFF;

// The value must already have passed the item's range check, because the cast to the field's own
// type would otherwise change it silently: 0x100000000 would become 0 in the 32-bit status.
template <auto Field> void Set(BootBehaviour& behaviour, long long value) {
    using FieldType = std::remove_reference_t<decltype(behaviour.*Field)>;
    behaviour.*Field = static_cast<FieldType>(value);
}

template <auto Field> long long Get(const BootBehaviour& behaviour) {
    return static_cast<long long>(behaviour.*Field);
}

// The verdict items share one field, so the last one given wins: no-reply,close leaves
// BootVerdict::Close.
template <BootVerdict Verdict> void SetVerdict(BootBehaviour& behaviour, long long) {
    behaviour.verdict = Verdict;
}

void SetWrongMagic(BootBehaviour& behaviour, long long) {
    behaviour.wrongMagic = true;
}

void SetNoReturn(BootBehaviour& behaviour, long long) {
    behaviour.noReturn = true;
}

// An item whose valueName is null is a flag: its min and max go unused. The -1 in some help texts
// is the field's default and lies below the item's min. A name must contain no colon or comma,
// since the text is cut at those before the lookup.
constexpr BehaviourItem kItems[] = {
    {"reject", "STATUS", 1, kUint32Max, "answer with this non-zero status word (0: accept)",
     Set<&BootBehaviour::status>, Get<&BootBehaviour::status>},
    {"wrong-magic", nullptr, 0, 0, "answer with a wrong magic", SetWrongMagic, nullptr},
    {"no-reply", nullptr, 0, 0, "never answer, keep the connection open",
     SetVerdict<BootVerdict::NoReply>, nullptr},
    {"close", nullptr, 0, 0, "close the connection instead of answering",
     SetVerdict<BootVerdict::Close>, nullptr},
    {"half-reply", nullptr, 0, 0, "send only 4 bytes of the verdict, then silence",
     SetVerdict<BootVerdict::HalfReply>, nullptr},
    {"reply-delay", "MS", 0, kIntMax, "wait MS before answering", Set<&BootBehaviour::replyDelayMs>,
     Get<&BootBehaviour::replyDelayMs>},
    {"read-rate", "BYTES_PER_S", 1, kIntMax,
     "read the image at most this fast (0: as fast as it comes)",
     Set<&BootBehaviour::readRateBytesPerSecond>, Get<&BootBehaviour::readRateBytesPerSecond>},
    {"stall", "MS", 1, kIntMax, "stop reading for MS in the middle of the image (0: never)",
     Set<&BootBehaviour::stallMs>, Get<&BootBehaviour::stallMs>},
    {"stall-after", "BYTES", 0, kUint32Max, "where the stall begins (-1: half the image)",
     Set<&BootBehaviour::stallAfterBytes>, Get<&BootBehaviour::stallAfterBytes>},
    {"reset-after", "BYTES", 0, kUint32Max,
     "reset the connection after BYTES of the image (-1: never)",
     Set<&BootBehaviour::resetAfterBytes>, Get<&BootBehaviour::resetAfterBytes>},
    {"verdict-after", "BYTES", 0, kUint32Max,
     "answer after BYTES of the image, then reset the connection (-1: once it is whole)",
     Set<&BootBehaviour::verdictAfterBytes>, Get<&BootBehaviour::verdictAfterBytes>},
    {"restart-seconds", "S", 0, 86400,
     "after a success verdict, restart: refuse connections and answer no search for S seconds",
     Set<&BootBehaviour::restartSeconds>, Get<&BootBehaviour::restartSeconds>},
    {"no-return", nullptr, 0, 0, "after a success verdict, never answer again", SetNoReturn,
     nullptr},
};

// Applies one NAME or NAME:VALUE; empty when it is sound, otherwise what is wrong with it.
std::string ApplyItem(const std::string& item, BootBehaviour* behaviour) {
    // For reply-delay:50 the colon is at 11, giving the name reply-delay and the value 50. Without
    // a colon, find gives npos and substr takes the whole item as the name.
    const size_t colon = item.find(':');
    const std::string name = item.substr(0, colon);
    const auto known = std::ranges::find_if(
        kItems, [&name](const BehaviourItem& candidate) { return name == candidate.name; });
    if (known == std::end(kItems)) {
        return QuotedText(name) + " is not a boot behaviour";
    }
    if (known->valueName == nullptr) {
        // The colon alone is enough to refuse a flag, so "close:" fails although nothing follows
        // it.
        if (colon != std::string::npos) {
            return name + " takes no value";
        }
        known->set(*behaviour, 0);
        return {};
    }
    if (colon == std::string::npos) {
        return name + " needs a value, as in " + name + ":" + known->valueName;
    }
    const std::string value = item.substr(colon + 1);
    long long number = 0;
    if (!ParseInteger(value, known->min, known->max, &number)) {
        return name + ": " + QuotedText(value) + " is not a whole number from " +
               std::to_string(known->min) + " to " + std::to_string(known->max);
    }
    known->set(*behaviour, number);
    return {};
}

} // namespace

std::span<const BehaviourItem> BehaviourItems() {
    return kItems;
}

std::string ParseDeviceBehaviour(const std::string& text, uint32_t* address,
                                 BootBehaviour* behaviour) {
    const std::string quoted = QuotedText(text);
    const size_t equals = text.find('=');
    // Both sides must be non-empty: this catches a missing equals sign, one at the very start and
    // one at the very end.
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size()) {
        return quoted + " is not ADDRESS=ITEM[,ITEM...]";
    }
    const std::string addressText = text.substr(0, equals);
    const std::optional<uint32_t> parsed = ParseDottedAddress(addressText);
    if (!parsed) {
        return quoted + ": " + QuotedText(addressText) + " is not a dotted IPv4 address";
    }
    // With the equals sign at 8 and close,reply-delay:50 after it, start goes from 9 to 15 and
    // then to 30, past the size of 29. The test is <= so that a trailing comma still yields a
    // last, empty item, which ApplyItem refuses as unknown.
    for (size_t start = equals + 1; start <= text.size();) {
        const size_t comma = std::min(text.find(',', start), text.size());
        // Items before a refused one stay applied to *behaviour, whereas *address is written once
        // all of them have passed.
        if (std::string wrong = ApplyItem(text.substr(start, comma - start), behaviour);
            !wrong.empty()) {
            return quoted + ": " + wrong;
        }
        start = comma + 1;
    }
    *address = ntohl(*parsed);
    return {};
}
