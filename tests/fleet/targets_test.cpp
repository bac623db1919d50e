// The devices of a run as they are named: one target, a list file, and the list resolved with
// every device once.
#include "fleet/targets.h"

#include "base/printable_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// Follows the devices of a run from text to the list that is used. ParseTarget turns one text into
// an address and port, ReadTargetList does so for each line of a stream that names a device,
// ResolveTargets adds the dotted address, and WithoutRepeats then splits the result into kept and
// dropped devices. The port 9500 is handed in as the default for texts that name none. Refusals
// are checked by their messages as well as by the return value, and endless input shows that the
// limits on a list hold while it is being read.
TEST(Targets, ParseTargetTakesAddressOrAddressAndPort) {
    const std::string longest = std::string(249, 'a') + ".net"; // 253 characters
    // In refused rows the address and port are only fillers: the loop compares them for accepted
    // rows alone.
    const struct {
        std::string text;
        // When set, the words that must directly follow the quoted input in the error. Text with
        // one ':' and a bad number after it "has no port", while "a:b:9500", with two, "is not a
        // device".
        const char* problem; // nullptr: accepted
        std::string address;
        uint16_t port;
    } cases[] = {
        {"192.168.5.163", nullptr, "192.168.5.163", 9500},
        {"192.168.5.163:9600", nullptr, "192.168.5.163", 9600},
        {"192.168.5.163:0", nullptr, "192.168.5.163", 0},
        {"192.168.5.163:65535", nullptr, "192.168.5.163", 65535},
        {"192.168.5.163:09600", nullptr, "192.168.5.163", 9600}, // a decimal, as written
        {"rack7-a.example:9501", nullptr, "rack7-a.example", 9501},
        {"Boot_7", nullptr, "Boot_7", 9500},
        {longest, nullptr, longest, 9500},
        {"192.168.5.163:65536", "has no port", "", 0},
        {"192.168.5.163:", "has no port", "", 0},
        {"192.168.5.163:port", "has no port", "", 0},
        {"192.168.5.163:95 00", "has no port", "", 0},
        {"192.168.5.163: 80", "has no port", "", 0},
        {"192.168.5.163:+9500", "has no port", "", 0},
        {"192.168.5.163:-0", "has no port", "", 0},
        {"192.168.5.163:0x2537", "has no port", "", 0},
        {"192.168.5.163:99999999999999999999", "has no port", "", 0},
        {":9500", "is not a device", "", 0},
        {"", "is not a device", "", 0},
        {"a:b:9500", "is not a device", "", 0},
        {"rack..7", "is not a device", "", 0},
        {".rack7", "is not a device", "", 0},
        {"rack 7", "is not a device", "", 0},
        {"rack7/a", "is not a device", "", 0},
        {"caf\xC3\xA9", "is not a device", "", 0},
        {"a" + longest, "is not a device", "", 0},
        // Other spellings of an address, which the system's conversions would take for
        // 127.0.0.8 or 127.0.0.2, and numbers that are no address.
        {"127.0.0.010", "is not a device", "", 0},
        {"127.0.0.010:9500", "is not a device", "", 0},
        {"0x7f.0.0.2", "is not a device", "", 0},
        {"2130706434", "is not a device", "", 0},
        {"127.2", "is not a device", "", 0},
        {"1", "is not a device", "", 0},
        {"127.0.0.256", "is not a device", "", 0},
        {"999.1.1.1", "is not a device", "", 0},
        // Dotted, but no device is there.
        {"0.0.0.0", "is no device's address", "", 0},
        {"255.255.255.255:9500", "is no device's address", "", 0},
        {"224.0.0.1", "is no device's address", "", 0},
        {"239.255.255.255", "is no device's address", "", 0},
    };
    for (const auto& c : cases) {
        // The quotes keep blanks at either end of the text visible in a failure message.
        SCOPED_TRACE("'" + c.text + "'");
        // Starts with values that no row expects, so that a refused text can be seen to leave the
        // address alone and an accepted one to set both fields.
        Target target{"unchanged", 1};
        std::string error;
        EXPECT_EQ(ParseTarget(c.text, 9500, &target, &error), c.problem == nullptr);
        if (c.problem == nullptr) {
            EXPECT_EQ(target.address, c.address);
            EXPECT_EQ(target.port, c.port);
            // The port is written out even where the default filled it in, so "Boot_7" comes back
            // as "Boot_7:9500", and a port written "09600" comes back as 9600.
            EXPECT_EQ(TargetText(target), c.address + ":" + std::to_string(c.port));
        } else {
            EXPECT_EQ(target.address, "unchanged");
            // The error quotes what was written, so that the user finds it, and says why.
            EXPECT_EQ(error.rfind(QuotedText(c.text) + " " + c.problem, 0), 0u) << error;
        }
    }
}

// Builds lists at and just beyond the line limit, and the buffer of EndlessInput.
std::string Repeated(const std::string& line, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += line;
    }
    return text;
}

TEST(Targets, ListSkipsBlankAndCommentLinesAndNamesTheBadLine) {
    // Exactly as long as a line may be: with a limit of 1024 this is 1015 spaces and the 9
    // characters of the address. Leading blanks therefore count towards the limit, though they are
    // no part of the target. The row "line too long" adds one character, making 1025, and is
    // refused.
    const std::string longest = std::string(kMaxTargetLineBytes - 9, ' ') + "127.0.0.8";
    const struct {
        const char* name;
        std::string list;
        bool accepted;
        std::vector<std::string> targets; // as TargetText, or the whole error
    } cases[] = {
        {"empty", "", true, {}},
        {"only comments and blanks", "# rack 7\n\n   \n\t# spare\r\n", true, {}},
        {"mixed",
         "# rack 7\n192.168.5.163\n  192.168.5.164:9600  \r\n\n#192.168.5.165\nrack7-a\n"
         "192.168.5.166",
         true,
         {"192.168.5.163:9500", "192.168.5.164:9600", "rack7-a:9500", "192.168.5.166:9500"}},
        {"byte order mark",
         "\xEF\xBB\xBF"
         "192.168.5.163\r\n",
         true,
         {"192.168.5.163:9500"}},
        {"byte order mark before a comment", "\xEF\xBB\xBF# rack 7\n", true, {}},
        {"comments after targets",
         "192.168.5.163 # rack 7, top\n192.168.5.164:9600\t#spare\nrack7-a  #\n",
         true,
         {"192.168.5.163:9500", "192.168.5.164:9600", "rack7-a:9500"}},
        {"a '#' within a target is no comment",
         "192.168.5.163#7\n",
         false,
         {"line 1: '192.168.5.163#7' is not a device"}},
        {"longest line", longest + "\n127.0.0.9", true, {"127.0.0.8:9500", "127.0.0.9:9500"}},
        {"bad port",
         "192.168.5.163\n\n192.168.5.164:65536\n192.168.5.165\n",
         false,
         {"line 3: '192.168.5.164:65536' has no port from 0 to 65535 after the ':'"}},
        {"bad address",
         "# first\nrack..7\n",
         false,
         {"line 2: 'rack..7' is not a device (ADDRESS or ADDRESS:PORT, with a dotted IPv4 "
          "address of four numbers from 0 to 255 without leading zeros, or a host name)"}},
        {"another spelling of an address",
         "127.0.0.8\n127.0.0.010\n",
         false,
         {"line 2: '127.0.0.010' is not a device (ADDRESS or ADDRESS:PORT, with a dotted IPv4 "
          "address of four numbers from 0 to 255 without leading zeros, or a host name)"}},
        {"bad first line", ":9500\r\n192.168.5.163\n", false, {"line 1: ':9500' is not a device"}},
        {"byte order mark not at the start",
         "127.0.0.8\n\xEF\xBB\xBF"
         "127.0.0.9\n",
         false,
         {"line 2: '\xEF\xBB\xBF"
          "127.0.0.9' is not a device"}},
        {"NUL", "127.0.0.8\n127.0.0.9\0:9500\n"s, false, {"line 2: holds a NUL byte"}},
        {"NUL in a comment", "# a\0b\n"s, false, {"line 1: holds a NUL byte"}},
        {"line too long",
         "127.0.0.8\n" + longest + "9\n",
         false,
         {"line 2: longer than 1024 bytes"}},
        {"escapes are not echoed",
         "127.0.0.8\x1b[2J\n",
         false,
         {"line 1: '127.0.0.8?[2J' is not a device"}},
        {"long text is cut",
         "127.0.0.8" + std::string(900, 'x') + "\n",
         false,
         {"line 1: '127.0.0.8" + std::string(68, 'x') + "...' is not a device"}},
        {"most lines", Repeated("#\n", kMaxTargetListLines), true, {}},
        {"too many lines",
         Repeated("\n", kMaxTargetListLines) + "127.0.0.8",
         false,
         {"more than 100000 lines"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Built from a std::string, the stream keeps NUL bytes, which the rows about them depend
        // on.
        std::istringstream in(c.list);
        std::vector<Target> targets;
        std::string error;
        // ASSERT, since both branches below rely on the outcome being the expected one; a wrong
        // row ends the test.
        ASSERT_EQ(ReadTargetList(in, 9500, &targets, &error), c.accepted) << error;
        if (c.accepted) {
            std::vector<std::string> texts;
            for (const Target& target : targets) {
                texts.push_back(TargetText(target));
            }
            // Compares the order of the targets as well, which must be that of the lines.
            EXPECT_EQ(texts, c.targets);
        } else {
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the error begins with the expected text.
            EXPECT_EQ(error.rfind(c.targets.front(), 0), 0u) << error;
        }
    }
}

// An input without end, as /dev/zero or `yes` give one, that counts what was read from it.
class EndlessInput : public std::streambuf {
public:
    // Holds as many whole pieces as fit in 4096 bytes, so that starting the buffer again never
    // cuts a line: a piece of 10 bytes gives 409 copies, 4090 bytes. The piece must have from 1 to
    // 4096 bytes, as an empty one would divide by zero and a longer one would leave the buffer
    // empty.
    explicit EndlessInput(std::string piece) : m_piece(Repeated(piece, 4096 / piece.size())) {}

    // Takes the part of the buffer not yet consumed off what was handed out. If 1025 bytes of the
    // first 4096 are taken, 3071 are left and the result is 1025. Before the first read both
    // pointers are null and the result is 0.
    size_t BytesRead() const { return m_handedOut - static_cast<size_t>(egptr() - gptr()); }

protected:
    // Called when the buffer is used up, and offers the same bytes again. It never returns end of
    // file, so a reader stops only by its own limits.
    int_type underflow() override {
        setg(m_piece.data(), m_piece.data(), m_piece.data() + m_piece.size());
        m_handedOut += m_piece.size();
        // Returns the byte without consuming it, as underflow must; the conversion keeps a byte of
        // 0xFF from looking like end of file.
        return traits_type::to_int_type(m_piece[0]);
    }

private:
    std::string m_piece;
    size_t m_handedOut = 0;
};

TEST(Targets, AnEndlessListIsReadNoFurtherThanItsLimits) {
    const struct {
        const char* name;
        std::string piece;
        std::string error;
        // The most that may be consumed before the refusal: the first byte for a NUL, one byte
        // beyond the limit for a long line, and one line beyond the limit for too many, which is
        // 100001 lines of 10 bytes or 1000010 bytes.
        size_t maxBytes;
    } cases[] = {
        {"NUL bytes", std::string(1, '\0'), "line 1: holds a NUL byte", 1},
        {"one endless line", "1", "line 1: longer than 1024 bytes", kMaxTargetLineBytes + 1},
        {"endless lines", "127.0.0.1\n", "more than 100000 lines", (kMaxTargetListLines + 1) * 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EndlessInput endless(c.piece);
        // Reads straight from the endless buffer, which is declared first and so outlives the
        // stream.
        std::istream in(&endless);
        std::vector<Target> targets;
        std::string error;
        EXPECT_FALSE(ReadTargetList(in, 9500, &targets, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_LE(endless.BytesRead(), c.maxBytes);
    }
}

// Names under .invalid never resolve; no lookup leaves the machine for them or for dotted
// addresses, and localhost comes from the hosts file.
TEST(Targets, ResolvedWithoutRepeatsKeepsTheFirstOfEachDevice) {
    const std::vector<Target> targets = {
        {"127.0.0.1", 9500}, {"127.0.0.2", 9500},
        {"127.0.0.1", 9600}, // another service of the same address
        {"127.0.0.1", 9500}, // a repeat as written
        {"localhost", 9500}, // a repeat by the resolved address
        {"127.0.0.3", 9500},
    };
    std::vector<ResolvedTarget> resolved;
    std::string error;
    ASSERT_TRUE(ResolveTargets(targets, &resolved, &error)) << error;
    std::vector<Target> dropped;
    const std::vector<ResolvedTarget> kept = WithoutRepeats(resolved, &dropped);

    std::vector<std::string> keptTexts;
    for (const ResolvedTarget& device : kept) {
        // Joins the name as given with the address it resolved to, so that one comparison covers
        // both.
        keptTexts.push_back(TargetText(device.target) + " " + device.dotted);
    }
    EXPECT_EQ(keptTexts, (std::vector<std::string>{
                             "127.0.0.1:9500 127.0.0.1",
                             "127.0.0.2:9500 127.0.0.2",
                             "127.0.0.1:9600 127.0.0.1",
                             "127.0.0.3:9500 127.0.0.3",
                         }));
    std::vector<std::string> droppedTexts;
    for (const Target& target : dropped) {
        droppedTexts.push_back(TargetText(target));
    }
    // Dropped targets keep the name they were given: localhost is reported as such and not as
    // 127.0.0.1.
    EXPECT_EQ(droppedTexts, (std::vector<std::string>{"127.0.0.1:9500", "localhost:9500"}));
}

// The bad name stands between two good addresses, and one failure is enough to fail the whole
// list. The error names just the target that did not resolve.
TEST(Targets, ANameThatDoesNotResolveStopsTheRun) {
    const std::vector<Target> targets = {
        {"127.0.0.1", 9500},
        {"quarix-none.invalid", 9500},
        {"127.0.0.2", 9500},
    };
    std::vector<ResolvedTarget> resolved;
    std::string error;
    EXPECT_FALSE(ResolveTargets(targets, &resolved, &error));
    EXPECT_EQ(error, "'quarix-none.invalid' does not resolve to a device's address");
}

} // namespace
