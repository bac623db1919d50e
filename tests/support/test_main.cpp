// The main of the test programs: GoogleTest, with the socket library started once for the
// whole program, as the application does (Winsock needs it before any socket call).
#include "net/socket_api.h"

#include <gtest/gtest.h>

namespace {

class SocketLibrary : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(StartSocketLibrary(), 0); }
    void TearDown() override { StopSocketLibrary(); }
};

} // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new SocketLibrary);
    return RUN_ALL_TESTS();
}
