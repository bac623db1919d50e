/*
 * Picks the user's state folder from the environment, makes the journal's folder below it and
 * gives the path of the journal, which is not itself created here.
 */
#include "rollout/user_journal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace {

// Makes folder and the folders above it that are missing, each readable by the user alone.
bool MakeFolders(const std::filesystem::path& folder, std::string* error) {
    // Grows by one part a turn: for /home/u the folders tried are /, /home and /home/u.
    std::filesystem::path made;
    for (const std::filesystem::path& part : folder) {
        made /= part;
        if (mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
            *error = made.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    // EEXIST also comes when a plain file has the name, so the last part is looked at once more.
    // stat follows links, so a link to a folder will do.
    struct stat seen {};
    if (stat(folder.c_str(), &seen) != 0 || !S_ISDIR(seen.st_mode)) {
        *error = folder.string() + ": not a folder";
        return false;
    }
    return true;
}

} // namespace

bool UserJournalPath(std::string* path, std::string* error) {
    std::filesystem::path state;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    const char* home = std::getenv("HOME");
    // A relative value is passed over, as it would move with the working directory:
    // XDG_STATE_HOME=state with HOME=/home/u gives /home/u/.local/state.
    if (xdg != nullptr && xdg[0] == '/') {
        state = xdg;
    } else if (home != nullptr && home[0] == '/') {
        state = std::filesystem::path(home) / ".local" / "state";
    } else {
        *error = "no folder for the journal: neither XDG_STATE_HOME nor HOME is an absolute path";
        return false;
    }
    const std::filesystem::path folder = state / "quarix";
    if (!MakeFolders(folder, error)) {
        return false;
    }
    *path = (folder / "journal.jsonl").string();
    return true;
}
