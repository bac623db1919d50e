// Address texts read strictly: only the four-part decimal form is an address, and no other
// spelling of one is taken for a host name that the system's lookup would turn into an address.
#include "net/address_text.h"
#include "net/socket_api.h"
#include "net/socket_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

uint32_t Address(unsigned a, unsigned b, unsigned c, unsigned d) {
    return htonl(a << 24 | b << 16 | c << 8 | d);
}

// Each text as ParseDottedAddress, IsHostName and ResolveHost take it. A text refused both
// ways resolves to nothing, whatever the system's lookups would make of it.
TEST(AddressText, OnlyTheFourPartDecimalFormIsAnAddress) {
    const std::string longestName = std::string(249, 'a') + ".net"; // 253 characters
    const struct {
        std::string text;
        bool dotted;
        uint32_t address; // when dotted
        bool hostName;
    } cases[] = {
        {"127.0.0.1", true, Address(127, 0, 0, 1), false},
        {"192.168.5.163", true, Address(192, 168, 5, 163), false},
        {"0.0.0.0", true, 0, false},
        {"255.255.255.254", true, Address(255, 255, 255, 254), false},
        {"10.0.0.0", true, Address(10, 0, 0, 0), false},
        // Other spellings of 127.0.0.8 and 127.0.0.2: octal, hexadecimal, fewer parts.
        {"127.0.0.010", false, 0, false},
        {"127.000.000.002", false, 0, false},
        {"0x7f.0.0.2", false, 0, false},
        {"0X7F.0.0.2", false, 0, false},
        {"0x7f000002", false, 0, false},
        {"0x", false, 0, false},
        {"2130706434", false, 0, false},
        {"127.2", false, 0, false},
        {"127.0.2", false, 0, false},
        {"1", false, 0, false},
        {"017700000002", false, 0, false},
        // Out of range, or not four parts.
        {"127.0.0.256", false, 0, false},
        {"999.1.1.1", false, 0, false},
        {"1.2.3.4.5", false, 0, false},
        {"1.2.3.1000", false, 0, false},
        {"1.2.3.", false, 0, false},
        {".1.2.3", false, 0, false},
        {"1..2.3", false, 0, false},
        {"", false, 0, false},
        // What the system's conversions would cut off or skip over.
        {"127.0.0.1 ", false, 0, false},
        {" 127.0.0.1", false, 0, false},
        {"127.0.0.1 x", false, 0, false},
        {"127.0.0.1\n", false, 0, false},
        {"+127.0.0.1", false, 0, false},
        {"127.0.0.-1", false, 0, true}, // no spelling of a number: only ever looked up
        {"\xEF\xBB\xBF"
         "127.0.0.1",
         false, 0, false},
        // Host names, also those that begin with digits or hold numbers.
        {"localhost", false, 0, true},
        {"rack7-a.example", false, 0, true},
        {"Boot_7", false, 0, true},
        {"1.2.3.4.nip", false, 0, true},
        {"0x7g.0.0.2", false, 0, true},
        {"1e3", false, 0, true},
        {"deadbeef", false, 0, true},
        {longestName, false, 0, true},
        {"a" + longestName, false, 0, false},
        {"rack..7", false, 0, false},
        {"rack7.", false, 0, false},
        {"rack 7", false, 0, false},
        {"rack7/a", false, 0, false},
        {"caf\xC3\xA9", false, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "'");
        const std::optional<uint32_t> parsed = ParseDottedAddress(c.text);
        EXPECT_EQ(parsed.has_value(), c.dotted);
        if (c.dotted && parsed) {
            EXPECT_EQ(*parsed, c.address);
            EXPECT_EQ(DottedText(*parsed), c.text);
            EXPECT_EQ(ResolveHost(c.text.c_str()), c.address);
        }
        EXPECT_EQ(IsHostName(c.text), c.hostName);
        if (!c.dotted && !c.hostName) {
            EXPECT_EQ(ResolveHost(c.text.c_str()), INADDR_NONE);
        }
    }
}

TEST(AddressText, DevicesAreNotAtTheUnspecifiedBroadcastOrMulticastAddresses) {
    const struct {
        uint32_t address;
        bool device;
    } cases[] = {
        {Address(0, 0, 0, 0), false},         {Address(255, 255, 255, 255), false},
        {Address(224, 0, 0, 1), false},       {Address(234, 200, 200, 1), false},
        {Address(239, 255, 255, 255), false}, {Address(0, 0, 0, 1), true},
        {Address(127, 0, 0, 8), true},        {Address(223, 255, 255, 255), true},
        {Address(240, 0, 0, 1), true},        {Address(255, 255, 255, 254), true},
        {Address(192, 168, 5, 255), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsDeviceAddress(c.address), c.device) << DottedText(c.address);
    }
}

} // namespace
