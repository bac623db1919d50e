// The journal on disk, through the platform's own file calls (under Wine too): lines from many
// threads and from two openings of the same file (as two runs have) each written whole and
// once, a torn last line ended before the next, and a journal that cannot be opened.
#include "fleet/journal.h"
#include "fleet/journal_file.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string Contents(const std::string& path) {
    std::ifstream in(FromUtf8(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

JournalFile Opened(const std::string& path) {
    JournalFile file;
    std::string cause;
    EXPECT_TRUE(file.Open(path, &cause)) << cause;
    return file;
}

TEST(Journal, LinesAppendedAtOnceAreEachWrittenWholeAndOnce) {
    TempFolder folder;
    const std::string path = folder.PathOf("rollout.jsonl");
    // Two runs on the same journal, each with workers ending at once; lines of many sizes,
    // some longer than a pipe's or a page's atomic write.
    Journal first(Opened(path), path);
    Journal second(Opened(path), path);
    constexpr int kThreads = 6;
    constexpr int kLines = 60;
    {
        std::vector<std::jthread> workers;
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([&, t] {
                Journal& journal = t % 2 == 0 ? first : second;
                for (int i = 0; i < kLines; ++i) {
                    const std::string id = std::to_string(t) + "/" + std::to_string(i);
                    const std::string padding(static_cast<size_t>((i * 7919) % 20000), 'x');
                    EXPECT_TRUE(journal.Append(id + " " + padding + " " + id));
                }
            });
        }
    }
    EXPECT_EQ(first.Error(), "");
    EXPECT_EQ(second.Error(), "");

    std::map<std::string, int> seen;
    std::istringstream lines(Contents(path));
    for (std::string line; std::getline(lines, line);) {
        const std::string id = line.substr(0, line.find(' '));
        ASSERT_EQ(line, id + " " + std::string(line.size() - 2 * id.size() - 2, 'x') + " " + id)
            << "a line mixed with another: " << line.substr(0, 80);
        ++seen[id];
    }
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    for (const auto& [id, count] : seen) {
        EXPECT_EQ(count, 1) << id;
    }
}

TEST(Journal, ATornLastLineIsEndedBeforeTheNextLine) {
    TempFolder folder;
    const std::string path = folder.PathOf("rollout.jsonl");
    const std::string before = "{\"attempt\":1}\n{\"time\":\"2026-12-";
    std::ofstream(FromUtf8(path), std::ios::binary) << before;
    JournalFile file = Opened(path);
    std::string history;
    std::string cause;
    ASSERT_TRUE(file.ReadAll(&history, &cause)) << cause;
    EXPECT_EQ(history, before);

    ASSERT_TRUE(file.Append("{\"attempt\":2}\n", &cause)) << cause;
    ASSERT_TRUE(file.Append("{\"attempt\":3}\n", &cause)) << cause;
    EXPECT_EQ(Contents(path), before + "\n{\"attempt\":2}\n{\"attempt\":3}\n");
}

TEST(Journal, AJournalThatCannotBeOpenedIsTold) {
    TempFolder folder;
    for (const std::string& path : {Utf8(folder.Path()), folder.PathOf("no-such/rollout.jsonl")}) {
        JournalFile file;
        std::string cause;
        EXPECT_FALSE(file.Open(path, &cause)) << path;
        EXPECT_EQ(cause.rfind("cannot be opened: ", 0), 0u) << cause;
    }
}

} // namespace
