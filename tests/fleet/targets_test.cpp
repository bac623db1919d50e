// The devices of a run as they are named: one target, a list file, and the list resolved with
// every device once.
#include "fleet/targets.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

TEST(Targets, ParseTargetTakesAddressOrAddressAndPort) {
    const std::string longest = std::string(249, 'a') + ".net"; // 253 characters
    const struct {
        std::string text;
        bool accepted;
        std::string address;
        uint16_t port;
    } cases[] = {
        {"192.168.5.163", true, "192.168.5.163", 9500},
        {"192.168.5.163:9600", true, "192.168.5.163", 9600},
        {"192.168.5.163:0", true, "192.168.5.163", 0},
        {"192.168.5.163:65535", true, "192.168.5.163", 65535},
        {"rack7-a.example:9501", true, "rack7-a.example", 9501},
        {"Boot_7", true, "Boot_7", 9500},
        {longest, true, longest, 9500},
        {"192.168.5.163:65536", false, "", 0},
        {"192.168.5.163:", false, "", 0},
        {"192.168.5.163:port", false, "", 0},
        {"192.168.5.163:95 00", false, "", 0},
        {"192.168.5.163:99999999999999999999", false, "", 0},
        {":9500", false, "", 0},
        {"", false, "", 0},
        {"a:b:9500", false, "", 0},
        {"rack..7", false, "", 0},
        {".rack7", false, "", 0},
        {"rack 7", false, "", 0},
        {"rack7/a", false, "", 0},
        {"caf\xC3\xA9", false, "", 0},
        {"a" + longest, false, "", 0},
    };
    for (const auto& c : cases) {
        Target target{"unchanged", 1};
        std::string error;
        EXPECT_EQ(ParseTarget(c.text, 9500, &target, &error), c.accepted) << c.text;
        if (c.accepted) {
            EXPECT_EQ(target.address, c.address);
            EXPECT_EQ(target.port, c.port) << c.text;
            EXPECT_EQ(TargetText(target), c.address + ":" + std::to_string(c.port));
        } else {
            EXPECT_EQ(target.address, "unchanged") << c.text;
            // The error quotes what was written, so that the user finds it.
            EXPECT_NE(error.find("'" + c.text + "'"), std::string::npos) << error;
        }
    }
}

TEST(Targets, ListSkipsBlankAndCommentLinesAndNamesTheBadLine) {
    const struct {
        const char* name;
        std::string list;
        bool accepted;
        std::vector<std::string> targets; // as TargetText, or the error's beginning
    } cases[] = {
        {"empty", "", true, {}},
        {"only comments and blanks", "# rack 7\n\n   \n\t# spare\r\n", true, {}},
        {"mixed",
         "# rack 7\n192.168.5.163\n  192.168.5.164:9600  \r\n\n#192.168.5.165\nrack7-a\n"
         "192.168.5.166",
         true,
         {"192.168.5.163:9500", "192.168.5.164:9600", "rack7-a:9500", "192.168.5.166:9500"}},
        {"bad port", "192.168.5.163\n\n192.168.5.164:65536\n192.168.5.165\n", false, {"line 3: "}},
        {"bad address", "# first\nrack..7\n", false, {"line 2: 'rack..7'"}},
        {"bad first line", ":9500\r\n192.168.5.163\n", false, {"line 1: "}},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.list);
        std::vector<Target> targets;
        std::string error;
        ASSERT_EQ(ReadTargetList(in, 9500, &targets, &error), c.accepted) << c.name;
        if (c.accepted) {
            std::vector<std::string> texts;
            for (const Target& target : targets) {
                texts.push_back(TargetText(target));
            }
            EXPECT_EQ(texts, c.targets) << c.name;
        } else {
            EXPECT_EQ(error.rfind(c.targets.front(), 0), 0u) << c.name << ": " << error;
        }
    }
}

// Names under .invalid never resolve; no lookup leaves the machine for them or for dotted
// addresses, and localhost comes from the hosts file.
TEST(Targets, ResolveWithoutRepeatsKeepsTheFirstOfEachDevice) {
    const std::vector<Target> targets = {
        {"127.0.0.1", 9500},
        {"127.0.0.2", 9500},
        {"127.0.0.1", 9600}, // another service of the same address
        {"127.0.0.1", 9500}, // a repeat as written
        {"localhost", 9500}, // a repeat by the resolved address
        {"quarix-none.invalid", 9500},
        {"Quarix-None.INVALID", 9500}, // a repeat by the text, whatever its case
        {"quarix-none.invalid", 9600},
        {"quarix-other.invalid", 9500},
    };
    std::vector<Target> dropped;
    const std::vector<ResolvedTarget> kept = ResolveWithoutRepeats(targets, &dropped);

    std::vector<std::string> keptTexts;
    for (const ResolvedTarget& resolved : kept) {
        keptTexts.push_back(TargetText(resolved.target) + " " + resolved.dotted);
    }
    EXPECT_EQ(keptTexts, (std::vector<std::string>{
                             "127.0.0.1:9500 127.0.0.1",
                             "127.0.0.2:9500 127.0.0.2",
                             "127.0.0.1:9600 127.0.0.1",
                             "quarix-none.invalid:9500 ",
                             "quarix-none.invalid:9600 ",
                             "quarix-other.invalid:9500 ",
                         }));
    std::vector<std::string> droppedTexts;
    for (const Target& target : dropped) {
        droppedTexts.push_back(TargetText(target));
    }
    EXPECT_EQ(droppedTexts, (std::vector<std::string>{"127.0.0.1:9500", "localhost:9500",
                                                      "Quarix-None.INVALID:9500"}));
}

} // namespace
