// quarix-cli's exit statuses: the table scripts rely on, and the help's list made from it.
#include "cli/exit_status.h"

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
// device that already has the image counts as upgraded.
TEST(ExitStatus, EachOutcomeHasTheStatusOfItsOwnRow) {
    std::map<int, std::string> nameOfStatus;
    std::map<std::string, int> statusOfName;
    // A device that holds the image, or in a dry run would be sent it, is no failure.
    EXPECT_EQ(ExitStatusOf(UpgradeOutcome::AlreadyUpgraded), kExitOk);
    EXPECT_EQ(ExitStatusOf(UpgradeOutcome::WouldBeUpgraded), kExitOk);
    for (const UpgradeOutcomeDescription& row : UpgradeOutcomeTable()) {
        if (row.outcome == UpgradeOutcome::AlreadyUpgraded ||
            row.outcome == UpgradeOutcome::WouldBeUpgraded) {
            continue;
        }
        const int status = ExitStatusOf(row.outcome);
        EXPECT_NE(status, kExitUsage) << row.name;
        bool listed = false;
        for (const ExitStatusMeaning& meaning : ExitStatusTable()) {
            listed = listed || meaning.status == status;
        }
        EXPECT_TRUE(listed) << row.name << " " << status;
        EXPECT_EQ(nameOfStatus.insert({status, row.name}).first->second, row.name) << status;
        EXPECT_EQ(statusOfName.insert({row.name, status}).first->second, status) << row.name;
    }
    EXPECT_EQ(ExitStatusOf(UpgradeOutcome::Succeeded), kExitOk);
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
