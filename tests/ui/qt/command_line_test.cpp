// The window program's own command line: --help and --version answer without a display, as
// on a server reached over SSH or in a package build, where Qt could not start.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

namespace {

class WindowCommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
            unsetenv(variable);
        }
    }
};

TEST_F(WindowCommandLine, HelpPrintsTheUsageWithoutADisplay) {
    for (const char* option : {"--help", "-h"}) {
        const ChildResult help = RunChild(QUARIX_PROGRAM, {option});
        SCOPED_TRACE(help);
        EXPECT_EQ(help.exitStatus, 0);
        EXPECT_EQ(help.out.rfind("Usage: quarix [OPTION]\n", 0), 0u);
        EXPECT_NE(help.out.find("\n  --version "), std::string::npos);
        EXPECT_EQ(help.err, "");
    }
}

TEST_F(WindowCommandLine, VersionNamesTheProgramWithoutADisplay) {
    const ChildResult version = RunChild(QUARIX_PROGRAM, {"--version"});
    SCOPED_TRACE(version);
    EXPECT_EQ(version.exitStatus, 0);
    EXPECT_TRUE(std::regex_match(version.out, std::regex("quarix [0-9]+(\\.[0-9]+)*\n")));
    EXPECT_EQ(version.err, "");
}

} // namespace
