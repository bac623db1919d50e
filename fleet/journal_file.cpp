/*
 * Moves ownership of the journal's handles between objects and splits the file into lines read
 * piece by piece from a growing offset.
 */
#include "fleet/journal_file.h"

#include <utility>
#include <vector>

JournalFile::~JournalFile() {
    Close();
}

// The source is left with -1, so its destructor does not close handles that now belong to this
// object.
JournalFile::JournalFile(JournalFile&& other) noexcept
    : m_handle(std::exchange(other.m_handle, -1)), m_holder(std::exchange(other.m_holder, -1)) {}

JournalFile& JournalFile::operator=(JournalFile&& other) noexcept {
    if (this != &other) {
        Close();
        m_handle = std::exchange(other.m_handle, -1);
        m_holder = std::exchange(other.m_holder, -1);
    }
    return *this;
}

bool JournalFile::ReadLines(const std::function<void(std::string_view line)>& take,
                            std::string* cause) const {
    std::vector<char> buffer(65536);
    std::string line;      // the part of a line read so far
    bool overlong = false; // the line being read is longer than kLongestLine
    uint64_t offset = 0;
    for (;;) {
        size_t got = 0;
        if (!ReadAt(offset, buffer.data(), buffer.size(), &got, cause)) {
            return false;
        }
        if (got == 0) {
            break;
        }
        offset += got;
        for (std::string_view rest(buffer.data(), got); !rest.empty();) {
            const size_t end = rest.find('\n');
            const std::string_view part = rest.substr(0, end);
            // Stays set until the newline, so a later short piece is not taken for a line. Sixteen
            // full buffers of 65536 bytes make exactly 1048576, which still passes; one more byte
            // is too long.
            overlong = overlong || line.size() + part.size() > kLongestLine;
            if (!overlong) {
                line.append(part);
            }
            if (end == std::string_view::npos) {
                break;
            }
            take(overlong ? std::string_view() : std::string_view(line));
            line.clear();
            overlong = false;
            rest.remove_prefix(end + 1);
        }
    }
    // A last line without a newline is handed over too, while a file ending in one yields no extra
    // empty line.
    if (!line.empty() || overlong) {
        take(overlong ? std::string_view() : std::string_view(line));
    }
    return true;
}
