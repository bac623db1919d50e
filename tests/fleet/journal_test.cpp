// The journal on disk, through the platform's own file calls (under Wine too): lines from many
// threads each written whole and once, a torn last line ended before the next, lines read back
// through a bounded buffer, a journal held by one opening at a time, and the journals that
// cannot be kept, found when they are opened, by a dry run as by a run.
#include "fleet/journal.h"
#include "fleet/journal_file.h"

#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// Binary, so that Windows does not turn line endings into others and the bytes compare exactly.
// Some tests call this while the journal is still open, so holding a journal must not shut out a
// reader.
std::string Contents(const std::string& path) {
    std::ifstream in(FromUtf8(path), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// An EXPECT, because gtest's ASSERT cannot be used in a function that returns a value. After a
// failure the caller goes on with the file as Open left it.
JournalFile Opened(const std::string& path) {
    JournalFile file;
    const JournalOpening opening = file.Open(path, JournalUse::Run);
    EXPECT_TRUE(opening.Opened()) << opening.cause;
    return file;
}

std::vector<std::string> LinesOf(const JournalFile& file) {
    std::vector<std::string> lines;
    std::string cause;
    // Each line is copied out of its string_view, so the result does not depend on the reader's
    // buffer.
    EXPECT_TRUE(file.ReadLines([&](std::string_view line) { lines.emplace_back(line); }, &cause))
        << cause;
    return lines;
}

TEST(Journal, LinesAppendedAtOnceAreEachWrittenWholeAndOnce) {
    TempFolder folder;
    const std::string path = folder.PathOf("rollout.jsonl");
    // Workers ending at once; lines of many sizes, some longer than a pipe's or a page's atomic
    // write.
    Journal journal(Opened(path), path);
    constexpr int kThreads = 6;
    constexpr int kLines = 60;
    {
        // The jthreads join when the block ends, so every line has been appended before the error
        // and the contents are looked at.
        std::vector<std::jthread> workers;
        for (int t = 0; t < kThreads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < kLines; ++i) {
                    const std::string id = std::to_string(t) + "/" + std::to_string(i);
                    // The length jumps about from line to line: 0, 7919, 15838, then 23757 - 20000
                    // = 3757.
                    const std::string padding(static_cast<size_t>((i * 7919) % 20000), 'x');
                    // The id stands at both ends, so a line cut off or joined to another shows. No
                    // newline is given here, unlike to JournalFile::Append in the next test.
                    EXPECT_TRUE(journal.Append(id + " " + padding + " " + id));
                }
            });
        }
    }
    EXPECT_EQ(journal.Error(), "");

    std::map<std::string, int> seen;
    std::istringstream lines(Contents(path));
    for (std::string line; std::getline(lines, line);) {
        const std::string id = line.substr(0, line.find(' '));
        // Rebuilds the line from its id and length. For "0/1" with 7919 x's the line has 7927
        // characters, and 7927 - 2 * 3 - 2 gives 7919 again.
        ASSERT_EQ(line, id + " " + std::string(line.size() - 2 * id.size() - 2, 'x') + " " + id)
            << "a line mixed with another: " << line.substr(0, 80);
        ++seen[id];
    }
    // 6 * 60 = 360 different ids, so no line is lost; the counts below show that none is written
    // twice.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kLines));
    for (const auto& [id, count] : seen) {
        EXPECT_EQ(count, 1) << id;
    }
}

TEST(Journal, ATornLastLineIsEndedBeforeTheNextLine) {
    TempFolder folder;
    const std::string path = folder.PathOf("rollout.jsonl");
    const std::string before = "{\"attempt\":1}\n{\"time\":\"2026-12-";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before the journal is opened.
    std::ofstream(FromUtf8(path), std::ios::binary) << before;
    JournalFile file = Opened(path);
    // The torn line is read back as a line like the others, and reading does not alter the file.
    EXPECT_EQ(LinesOf(file), (std::vector<std::string>{"{\"attempt\":1}", "{\"time\":\"2026-12-"}));

    std::string cause;
    ASSERT_TRUE(file.Append("{\"attempt\":2}\n", &cause)) << cause;
    ASSERT_TRUE(file.Append("{\"attempt\":3}\n", &cause)) << cause;
    // Only the first append adds a line break before its line; the second finds the file already
    // ending in one.
    EXPECT_EQ(Contents(path), before + "\n{\"attempt\":2}\n{\"attempt\":3}\n");
}

TEST(Journal, LinesAreReadThroughABoundedBufferAndAnOverlongOneIsGivenEmpty) {
    TempFolder folder;
    const std::string path = folder.PathOf("rollout.jsonl");
    // Lines across the reads' buffer boundaries, one just within the longest and one beyond
    // it, and a last line without its newline.
    const std::string within(JournalFile::kLongestLine, 'w');
    const std::string beyond(JournalFile::kLongestLine + 1, 'b');
    std::vector<std::string> written;
    std::string text;
    for (int i = 0; i < 3000; ++i) {
        // Lengths vary from 1 to 100 characters, so that line ends fall at shifting places in a
        // buffer: 97 is written as "97", 98 as "98x".
        written.push_back(std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'x'));
        text += written.back() + '\n';
    }
    // Four more lines: the longest one allowed, one a byte too long, an empty one, and one without
    // its newline.
    text += within + '\n' + beyond + '\n' + "\n" + "last";
    std::ofstream(FromUtf8(path), std::ios::binary) << text;

    const std::vector<std::string> lines = LinesOf(Opened(path));
    // Checked before std::equal, which reads as many elements from lines as written has.
    ASSERT_EQ(lines.size(), written.size() + 4);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), lines.begin()));
    EXPECT_EQ(lines[written.size()], within);
    // The overlong line still takes its place in the order, so the lines after it keep their
    // positions. The next one is empty in the file itself.
    EXPECT_EQ(lines[written.size() + 1], "");
    EXPECT_EQ(lines[written.size() + 2], "");
    EXPECT_EQ(lines[written.size() + 3], "last");
}

TEST(Journal, OneOpeningHoldsTheJournalUntilItCloses) {
    TempFolder folder;
    const std::string path = folder.PathOf("rollout.jsonl");
    for (const JournalUse use : {JournalUse::Run, JournalUse::DryRun}) {
        JournalFile first = Opened(path);
        JournalFile second;
        const JournalOpening refused = second.Open(path, use);
        EXPECT_EQ(refused.refusal, JournalRefusal::HeldByAnotherRun);
        // rfind from position 0 can match only at the start, so this checks how the cause begins
        // and leaves the rest of its wording open.
        EXPECT_EQ(refused.cause.rfind("is held by another run", 0), 0u) << refused.cause;
        EXPECT_FALSE(second.IsOpen());
        // Assigning an empty file closes the first one and gives up its hold. The same second
        // object that was refused can then open the journal.
        first = JournalFile();
        EXPECT_TRUE(second.Open(path, use).Opened());
    }
}

TEST(Journal, AJournalThatCannotBeKeptIsFoundWhenItIsOpened) {
    TempFolder folder;
    const struct {
        std::string path;
        JournalRefusal refusal;
        const char* cause;
    } cases[] = {
        {Utf8(folder.Path()), JournalRefusal::NotRegularFile, "is not a regular file"},
        {folder.PathOf("no-such/rollout.jsonl"), JournalRefusal::NoFolder,
         "its folder does not exist"},
        {folder.PathOf("fw.bin/rollout.jsonl"), JournalRefusal::NoFolder,
         "its folder is not a folder"},
    };
    // Has to exist before the loop: without it the last path would lie in a missing folder, which
    // has a different cause.
    folder.WriteFile("fw.bin", 10);
    for (const auto& c : cases) {
        // A dry run must report the same refusal as a run, and a refused file stays closed.
        for (const JournalUse use : {JournalUse::Run, JournalUse::DryRun}) {
            JournalFile file;
            const JournalOpening opening = file.Open(c.path, use);
            EXPECT_EQ(opening.refusal, c.refusal) << c.path;
            EXPECT_EQ(opening.cause, c.cause) << c.path;
            EXPECT_FALSE(file.IsOpen());
        }
    }
}

TEST(Journal, ADryRunCreatesNothingAndWritesNothing) {
    TempFolder folder;
    const std::string missing = folder.PathOf("rollout.jsonl");
    JournalFile file;
    EXPECT_TRUE(file.Open(missing, JournalUse::DryRun).Opened());
    // A dry run accepts a journal that does not exist yet, but leaves the file closed because
    // there is nothing to read.
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(std::filesystem::exists(FromUtf8(missing)));
    // The folder must be quite empty, so a helper file left beside the journal would fail here
    // too.
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));

    const std::string existing = folder.PathOf("earlier.jsonl");
    // No newline at the end: ending the torn line, as an append does, would change the contents
    // compared below.
    std::ofstream(FromUtf8(existing), std::ios::binary) << "{\"attempt\":1}";
    ASSERT_TRUE(file.Open(existing, JournalUse::DryRun).Opened());
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(LinesOf(file), std::vector<std::string>{"{\"attempt\":1}"});
    // Closed before the comparison, so that anything written on closing would show as well.
    file = JournalFile();
    EXPECT_EQ(Contents(existing), "{\"attempt\":1}");
}

} // namespace
