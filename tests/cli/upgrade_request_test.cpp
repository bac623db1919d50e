// The rollout that quarix-cli upgrade's options ask for, in-process, on every platform: the
// limits in the rollout's units, one TARGET alone as a single upgrade, a search with its
// quiet time.
#include "cli/upgrade_request.h"

#include <gtest/gtest.h>

namespace {

// Sets the positional arguments and leaves every other field at its default, so a test names only
// the fields it is about.
UpgradeRequest Options(std::vector<std::string> arguments) {
    UpgradeRequest request;
    request.arguments = std::move(arguments);
    return request;
}

TEST(UpgradeRequest, TheReplyTimeoutIsKeptInMillisecondsNotWaits) {
    UpgradeRequest options = Options({"10.0.0.2", "fw.bin"});
    options.replyTimeoutSeconds = 7;
    // The image is the last argument; the target comes already resolved, as address and port. Only
    // the reply timeout was set, so the connect time and the bound of parallel transfers must stay
    // at their defaults.
    const RolloutRequest rollout = RolloutRequestOf(options, {{"10.0.0.2", 9500}});
    EXPECT_EQ(rollout.limits.replyTimeoutMs, 7000);
    EXPECT_EQ(rollout.limits.connectMs, kDefaultConnectMs);
    EXPECT_EQ(rollout.image, "fw.bin");
    EXPECT_EQ(rollout.parallel, kDefaultParallel);
}

// The last argument is the image, so two arguments name one target and three name two. Retries and
// resuming leave a single upgrade single; a second target, a list or a search does not.
TEST(UpgradeRequest, OneTargetAloneIsASingleUpgradeWhateverElseIsAsked) {
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string list;
        std::string search;
        int retries;
        bool resume;
        bool oneDevice;
    } cases[] = {
        {"alone", {"10.0.0.2", "fw.bin"}, "", "", 0, false, true},
        {"with_retries", {"10.0.0.2", "fw.bin"}, "", "", 2, false, true},
        {"resumed", {"10.0.0.2", "fw.bin"}, "", "", 0, true, true},
        {"two", {"10.0.0.2", "10.0.0.3", "fw.bin"}, "", "", 0, false, false},
        {"and_a_list", {"10.0.0.2", "fw.bin"}, "rack.txt", "", 0, false, false},
        {"and_a_search", {"10.0.0.2", "fw.bin"}, "", "10.0.0.1", 0, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UpgradeRequest options = Options(c.arguments);
        // An empty list or search address means that none was asked for.
        options.targetList = c.list;
        options.searchAddress = c.search;
        options.retries = c.retries;
        options.resume = c.resume;
        // No resolved targets are passed, so the answer has to come from the request itself.
        EXPECT_EQ(RolloutRequestOf(options, {}).oneDevice, c.oneDevice);
        EXPECT_EQ(RolloutRequestOf(options, {}).search.has_value(), !c.search.empty());
    }
}

TEST(UpgradeRequest, ASearchKeepsItsQuietTimeAndTheFailureLimitItsName) {
    // The image alone, with no TARGET: the devices are to come from the search.
    UpgradeRequest options = Options({"fw.bin"});
    options.searchAddress = "10.0.0.1";
    options.quietMs = 500;
    options.maxFailures = 2;
    const RolloutRequest rollout = RolloutRequestOf(options, {});
    // An ASSERT, because the lines below dereference the search.
    ASSERT_TRUE(rollout.search.has_value());
    EXPECT_EQ(rollout.search->localAddress, "10.0.0.1");
    EXPECT_EQ(rollout.search->quietMs, 500);
    EXPECT_FALSE(rollout.search->replies.has_value());
    EXPECT_EQ(rollout.maxFailures, 2);
    EXPECT_STREQ(rollout.maxFailuresName, kMaxFailuresOption);
}

} // namespace
