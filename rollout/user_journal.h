// Where the fleet window keeps its journal for the user who runs it: the lines of
// quarix-cli upgrade --journal, in one file per user.
#pragma once

#include <string>

// The per-user journal's path, its folder made for the user alone when missing: on Linux
// $XDG_STATE_HOME/quarix/journal.jsonl (~/.local/state/quarix/journal.jsonl while that is unset
// or not an absolute path), on Windows %LOCALAPPDATA%\Quarix\journal.jsonl. False, with *error
// naming the folder and the cause, when there is none.
bool UserJournalPath(std::string* path, std::string* error);
