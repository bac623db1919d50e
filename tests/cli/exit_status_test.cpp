// quarix-cli's exit statuses: the table scripts rely on, and the help's list made from it.
#include "cli/exit_status.h"
#include "protocol/upgrade_outcome.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace {

TEST(ExitStatus, EveryStatusOnceInAscendingOrder) {
    int previous = -1;
    for (const ExitStatusMeaning& row : ExitStatusTable()) {
        EXPECT_GT(row.status, previous) << row.meaning;
        EXPECT_NE(std::string(row.meaning), "") << row.status;
        previous = row.status;
    }
}

// A script tells the outcomes of a single upgrade apart by the status alone: outcomes with
// their own JSON name have their own status, which is in the table and is no usage error. A
// device that holds the image, or in a dry run would be sent it, is no failure.
TEST(ExitStatus, EachOutcomeHasTheStatusOfItsOwnRow) {
    std::map<int, std::string> nameOfStatus;
    std::map<std::string, int> statusOfName;
    for (const UpgradeOutcomeDescription& row : UpgradeOutcomeTable()) {
        EXPECT_EQ(row.exitStatus == kExitOk,
                  row.upgraded || row.outcome == UpgradeOutcome::WouldBeUpgraded)
            << row.name;
        if (row.exitStatus == kExitOk) {
            continue;
        }
        EXPECT_NE(row.exitStatus, kExitUsage) << row.name;
        bool listed = false;
        for (const ExitStatusMeaning& meaning : ExitStatusTable()) {
            listed = listed || meaning.status == row.exitStatus;
        }
        EXPECT_TRUE(listed) << row.name << " " << row.exitStatus;
        EXPECT_EQ(nameOfStatus.insert({row.exitStatus, row.name}).first->second, row.name)
            << row.exitStatus;
        EXPECT_EQ(statusOfName.insert({row.name, row.exitStatus}).first->second, row.exitStatus)
            << row.name;
    }
}

// A rollout that contacted no device exits with a status of the table, which is none of a
// success.
TEST(ExitStatus, EachRefusalHasAStatusOfTheTable) {
    for (const RolloutRefusal refusal :
         {RolloutRefusal::BadRequest, RolloutRefusal::Image, RolloutRefusal::Untrusted,
          RolloutRefusal::Journal, RolloutRefusal::SearchAddress, RolloutRefusal::SearchSocket,
          RolloutRefusal::NoDevice, RolloutRefusal::NotConfirmed}) {
        const int status = ExitStatusOf(refusal);
        EXPECT_NE(status, kExitOk) << static_cast<int>(refusal);
        bool listed = false;
        for (const ExitStatusMeaning& meaning : ExitStatusTable()) {
            listed = listed || meaning.status == status;
        }
        EXPECT_TRUE(listed) << static_cast<int>(refusal);
    }
    EXPECT_EQ(ExitStatusOf(RolloutRefusal::BadRequest), kExitUsage);
}

// help2man makes each "  STATUS  MEANING" line an entry of the manual page; the lines fit a
// terminal of 90 columns.
TEST(ExitStatus, FooterListsEveryRowOnALineOfItsOwn) {
    std::istringstream footer(ExitStatusFooter());
    std::string line;
    ASSERT_TRUE(std::getline(footer, line));
    EXPECT_EQ(line, "Exit status:");
    for (const ExitStatusMeaning& row : ExitStatusTable()) {
        ASSERT_TRUE(std::getline(footer, line)) << row.status;
        std::string status = std::to_string(row.status);
        status.resize(5, ' ');
        EXPECT_EQ(line, "  " + status + row.meaning);
        EXPECT_LE(line.size(), 90u) << line;
    }
    EXPECT_FALSE(std::getline(footer, line)) << line;
}

} // namespace
