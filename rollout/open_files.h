// The process's limit of open files: every device in its exchange holds a socket, so the
// number of devices at once must fit under it.
#pragma once

#include <cstddef>
#include <optional>

// Raises the process's own limit of open files to the most the system allows it. Once, at start.
void RaiseOpenFileLimit();

struct OpenFiles {
    size_t limit = 0; // how many the process may have open at once
    size_t open = 0;  // how many it has open now that take room under the limit
};

// The limit and what is open now; none where sockets count against no such limit.
std::optional<OpenFiles> CountOpenFiles();
