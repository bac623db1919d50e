/*
 * Measures and cuts text by UTF-8 characters, taking each as one column, and works out the rows a
 * line wraps to.
 */
#include "cli/terminal_lines.h"

namespace {

// Every byte but the continuation bytes of a UTF-8 sequence starts a character.
bool StartsCharacter(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
}

} // namespace

int DrawableColumns(int columns) {
    return columns > 1 ? columns - 1 : 0;
}

std::string CutToColumns(const std::string& text, int columns, int* width) {
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (!StartsCharacter(text[i])) {
            continue;
        }
        // Tested before counting, so the cut falls in front of a whole character and a text of
        // exactly columns characters stays whole.
        if (columns > 0 && count == columns) {
            *width = count;
            return text.substr(0, i);
        }
        ++count;
    }
    *width = count;
    return text;
}

int RowsTaken(int width, int columns) {
    // Rounds up: 81 characters on 40 columns take (81 + 39) / 40 = 3 rows.
    return columns > 0 && width > columns ? (width + columns - 1) / columns : 1;
}
