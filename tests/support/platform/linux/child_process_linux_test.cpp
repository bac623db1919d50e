// How a child ended is what a failed end-to-end test reports first; it must be told right.
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

TEST(RunChild, TellsAnExitStatusASignalAndTheTimeLimitApart) {
    // Both streams are written and the status is neither 0 nor 1, so a mixed-up stream or a status
    // reduced to success or failure would show.
    const ChildResult exited = RunChild("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
    EXPECT_EQ(exited.exitStatus, 3) << exited;
    EXPECT_EQ(exited.end.kind, ChildEnd::Kind::Exited);
    EXPECT_EQ(exited.out, "out\n");
    EXPECT_EQ(exited.err, "err\n");

    // $$ is the shell's own process id, so the shell itself dies by the signal; with no exit
    // status to give, exitStatus is -1.
    const ChildResult signalled = RunChild("/bin/sh", {"-c", "echo started; kill -ABRT $$"});
    EXPECT_EQ(signalled.exitStatus, -1);
    EXPECT_EQ(signalled.end.kind, ChildEnd::Kind::Signalled);
    EXPECT_EQ(signalled.end.code, SIGABRT);
    EXPECT_NE(signalled.end.Describe().find("SIGABRT"), std::string::npos)
        << signalled.end.Describe();
    EXPECT_EQ(signalled.out, "started\n");

    // The sleep would last 30 s and the limit is 1 s: an end between 1000 and 20000 ms can only
    // come from the limit.
    const ChildResult killed = RunChild("/bin/sleep", {"30"}, false, 1);
    EXPECT_EQ(killed.exitStatus, -1);
    EXPECT_EQ(killed.end.kind, ChildEnd::Kind::Killed);
    EXPECT_GE(killed.end.ms, 1000);
    EXPECT_LT(killed.end.ms, 20000);

    const ChildResult missing = RunChild("/nonexistent/program", {});
    EXPECT_NE(missing.exitStatus, 0) << missing;
}

TEST(BackgroundChild, ReportsTheSignalThatEndedIt) {
    // exec puts sleep in the shell's place, so the signal reaches the process that holds stderr
    // and no orphaned sleep keeps it open.
    BackgroundChild child("/bin/sh", {"-c", "echo ready >&2; exec sleep 30"});
    ASSERT_TRUE(child.WaitForText("ready\n", 10000)) << child;
    EXPECT_EQ(child.Stop(SIGTERM, 5000), -1);
    EXPECT_EQ(child.End().kind, ChildEnd::Kind::Signalled) << child;
    EXPECT_EQ(child.End().code, SIGTERM);
    EXPECT_EQ(child.Err(), "ready\n");
}

} // namespace
