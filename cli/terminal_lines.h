// Lines of text fitted to a terminal's width, and the rows they take there.
#pragma once

#include <string>

// The columns a line drawn on a terminal of columns columns may take: one short of the
// width, since a line that fills it wraps at once on some terminals. 0 (no limit) when the
// width is not known.
int DrawableColumns(int columns);

// text cut to at most columns characters of UTF-8 (0: not cut); *width is how many it has.
std::string CutToColumns(const std::string& text, int columns, int* width);

// The rows a line of width characters takes on a terminal of columns columns (0: unknown),
// for a line drawn earlier that a terminal made narrower since has wrapped.
int RowsTaken(int width, int columns);
