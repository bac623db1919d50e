// Whatever a device's boot service sends back, and however much of it arrived: the decoded
// words hold exactly the bytes that arrived, and only a whole reply with the magic and
// status 0 counts as success.
#include "protocol/upgrade_outcome.h"
#include "protocol/upgrade_wire.h"
#include "tests/fuzz/require.h"

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace {

uint32_t BigEndianWord(const unsigned char* bytes, int from, int received) {
    uint32_t word = 0;
    for (int i = from; i < from + 4; ++i) {
        word = word << 8 | (i < received ? bytes[i] : 0u);
    }
    return word;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte is the receive count, any value a broken caller might pass; the rest
    // the reply buffer, which the exchange always gives 8 bytes.
    const int received = static_cast<int8_t>(data[0]);
    std::vector<unsigned char> buffer(data + 1, data + size);
    if (buffer.size() < static_cast<size_t>(kUpgradeReplySize)) {
        buffer.resize(kUpgradeReplySize, 0);
    }
    const UpgradeReply reply = DecodeUpgradeReply(buffer.data(), received);
    const int arrived = received < 0                   ? 0
                        : received > kUpgradeReplySize ? kUpgradeReplySize
                                                       : received;
    Require(reply.magic == BigEndianWord(buffer.data(), 0, arrived));
    Require(reply.status == BigEndianWord(buffer.data(), 4, arrived));

    // As the verdict wait tells it: the whole verdict, or too little of it.
    const UpgradeFailure failure =
        received == kUpgradeReplySize ? UpgradeFailure::None : UpgradeFailure::ReplyShort;
    const UpgradeOutcome outcome = ClassifyUpgrade(failure, reply);
    Require((outcome == UpgradeOutcome::Succeeded) ==
            (received == kUpgradeReplySize && reply.magic == UPGRADE_MAGIC && reply.status == 0));
    Require(DescribeUpgradeOutcome(outcome).outcome == outcome);
    return 0;
}
