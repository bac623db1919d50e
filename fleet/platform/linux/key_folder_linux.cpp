/*
 * Opens a folder of keys and reads its entries by descriptor, so that what was checked is what
 * gets read. Walk starts from folders already checked, opens one name at a time inside the folder
 * before it and hands back a descriptor; Unkept judges the owner and mode of the root, the folders
 * passed and the object reached. Open stores the chain of checked folders in m_state, and List and
 * Read go on from there. Both dereference m_state, so Open must have returned Opened first.
 */
#include "fleet/key_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

namespace {

// As many links as the kernel follows in one path.
constexpr int kMaxLinks = 40;

// Closes its descriptor when it is destroyed. Folder lists are copied, but share it through
// SharedDescriptor; a copied Descriptor would close the same number twice, perhaps after the
// system gave it to another file.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }

private:
    int m_fd;
};
using SharedDescriptor = std::shared_ptr<const Descriptor>;

// One folder of a walk: its descriptor and its path as the walk reached it, for messages.
struct Folder {
    SharedDescriptor fd;
    std::string path;
};

// What makes a file or folder no place for trusted keys, completing "it ": "" when it is kept
// from others. As OpenSSH's StrictModes: owned by root or the user, and written by nobody else
// (a sticky bit, as /tmp has, is no exception: a key there could still be swapped by whoever
// may create the name first).
std::string Unkept(const struct stat& info) {
    if (info.st_uid != 0 && info.st_uid != geteuid()) {
        return "belongs to user " + std::to_string(info.st_uid) +
               ", neither root nor the user running this program";
    }
    // Mode 0664 & 0022 leaves 0020, the group's write bit, and is refused; 0644 & 0022 leaves 0
    // and passes.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        char mode[8];
        // The mask 07777 leaves at most four octal digits, which fit the buffer with their closing
        // null.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return std::string("may be written by others than its owner (mode ") + mode + ")";
    }
    return {};
}

std::string OnTheWay(const std::string& folder) {
    return "the folder " + folder + " on the way to it ";
}

// The root already ends in a slash: / and etc give /etc, while /etc and quarix give /etc/quarix.
std::string Joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

// Splits path at its slashes and drops empty parts and single dots, so that /a//b/./ gives a, b. A
// .. stays, since the walk must resolve it against the folders it really passed. With atFront the
// parts go ahead of what is still to be walked: a link target x/y, met with z left, gives x, y, z.
void AppendComponents(const std::string& path, std::deque<std::string>* components, bool atFront) {
    std::deque<std::string> parts;
    for (size_t start = 0; start <= path.size();) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        if (std::string part = path.substr(start, end - start); !part.empty() && part != ".") {
            parts.push_back(std::move(part));
        }
        start = end + 1;
    }
    components->insert(atFront ? components->begin() : components->end(), parts.begin(),
                       parts.end());
}

enum class Reached {
    Opened,
    Missing,
    Unkept, // a folder on the way fails the checks: the cause says which
    Failed, // the system's cause
};

// Walks path from the folders given (the root first, the walk's start last), one name at a
// time: each is opened without following a link and checked through its descriptor before the
// walk goes on in it. A link is read and its target walked in turn, so that it is followed
// only through folders that pass the checks. The final object is opened, not checked.
class Walk {
public:
    explicit Walk(std::vector<Folder> folders) : m_folders(std::move(folders)) {}

    // Only Opened leaves a descriptor in *fd, and the caller must close it. Missing leaves *cause
    // untouched, so that callers word it themselves. The last of m_folders is the folder in which
    // the next name is looked up.
    Reached To(const std::string& path, int* fd, std::string* cause) {
        std::deque<std::string> components;
        // An absolute path starts over at the root, the first of m_folders.
        if (!path.empty() && path[0] == '/') {
            m_folders.resize(1);
        }
        AppendComponents(path, &components, false);
        // The caller gets a duplicate to close on its own, while m_folders keeps the original.
        if (components.empty()) { // the start itself: a folder already checked
            *fd = dup(m_folders.back().fd->Get());
            return *fd >= 0 ? Reached::Opened : Failed(std::strerror(errno), cause);
        }
        while (!components.empty()) {
            const std::string name = components.front();
            components.pop_front();
            if (name == "..") {
                // The parent is already open and checked, so that going up looks nothing up by
                // name. At the root, .. stays at the root.
                if (m_folders.size() > 1) {
                    m_folders.pop_back();
                }
                continue;
            }
            const Folder& here = m_folders.back();
            // O_NOFOLLOW makes a link fail with ELOOP instead of being followed unchecked;
            // O_NONBLOCK keeps a FIFO without a writer from blocking the open; O_NOCTTY keeps a
            // terminal from becoming the controlling one.
            const int opened = openat(here.fd->Get(), name.c_str(),
                                      O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (opened < 0 && errno == ELOOP) {
                char target[PATH_MAX];
                const ssize_t length =
                    readlinkat(here.fd->Get(), name.c_str(), target, sizeof target);
                // readlinkat cuts a long target short without an error, so that a full buffer
                // counts as a failure.
                if (length < 0 || static_cast<size_t>(length) >= sizeof target) {
                    return Failed(std::strerror(ELOOP), cause);
                }
                // Counted over the whole walk, so that links leading to each other end at the
                // 41st.
                if (++m_links > kMaxLinks) {
                    return Failed(std::strerror(ELOOP), cause);
                }
                const std::string text(target, static_cast<size_t>(length));
                // A relative target goes on from the folder holding the link, which is still the
                // last of m_folders; an absolute one goes on from the root.
                if (text[0] == '/') {
                    m_folders.resize(1);
                }
                AppendComponents(text, &components, true);
                continue;
            }
            if (opened < 0) {
                const int error = errno;
                // Only an absent name is Missing. A denied permission, for one, is Failed, so that
                // it is not mistaken for a folder that does not exist.
                if (error == ENOENT) {
                    return Reached::Missing;
                }
                return Failed(std::strerror(error), cause);
            }
            // The last name is neither checked nor added to m_folders: the caller has to examine
            // it.
            if (components.empty()) {
                *fd = opened;
                return Reached::Opened;
            }
            // Owned from here on, so that a refusal below closes it.
            auto descriptor = std::make_shared<const Descriptor>(opened);
            const std::string path = Joined(here.path, name);
            if (std::string unkept = UnkeptFolder(opened, path); !unkept.empty()) {
                *cause = unkept;
                return Reached::Unkept;
            }
            m_folders.push_back({std::move(descriptor), path});
        }
        // Only ".." was left: the walk ends in a folder it already checked.
        *fd = dup(m_folders.back().fd->Get());
        return *fd >= 0 ? Reached::Opened : Failed(std::strerror(errno), cause);
    }

    // After Missing, tells a link that leads nowhere from an entry that is simply absent.
    bool Followed() const { return m_links > 0; }
    const std::vector<Folder>& Folders() const { return m_folders; }

private:
    static Reached Failed(const std::string& text, std::string* cause) {
        *cause = text;
        return Reached::Failed;
    }

    // "" when the folder at fd is one a walk may go through.
    static std::string UnkeptFolder(int fd, const std::string& path) {
        struct stat info {};
        // Asks the descriptor, not the name, so that the folder judged is the one the walk enters
        // even if the name is changed meanwhile.
        if (fstat(fd, &info) != 0) {
            return std::string(kRefusedSince) + path + " cannot be told: " + std::strerror(errno);
        }
        if (!S_ISDIR(info.st_mode)) {
            return std::string(kRefusedSince) + path + " on the way to it is no folder";
        }
        if (std::string unkept = Unkept(info); !unkept.empty()) {
            return kRefusedSince + OnTheWay(path) + unkept;
        }
        return {};
    }

    std::vector<Folder> m_folders;
    int m_links = 0;
};

std::string KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) {
        return "a FIFO, not a key file";
    }
    if (S_ISDIR(mode)) {
        return "a folder, not a key file";
    }
    if (S_ISSOCK(mode)) {
        return "a socket, not a key file";
    }
    return "a device, not a key file";
}

} // namespace

struct OpenKeyFolder::State {
    std::vector<Folder> folders; // from the root down to the key folder
};

OpenKeyFolder::OpenKeyFolder() = default;
OpenKeyFolder::~OpenKeyFolder() = default;

std::string DefaultKeyFolder() {
    return "/etc/quarix/trusted-keys";
}

std::string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

OpenKeyFolder::Opening OpenKeyFolder::Open(const std::string& path, std::string* cause) {
    // A failed Open must not leave the folder of an earlier one in use.
    m_state.reset();
    const int root = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        *cause = std::string("the folder / cannot be opened: ") + std::strerror(errno);
        return Opening::Refused;
    }
    auto rootDescriptor = std::make_shared<const Descriptor>(root);
    struct stat info {};
    if (fstat(root, &info) != 0) {
        *cause = std::strerror(errno);
        return Opening::Refused;
    }
    // Walk takes the folders it is given as checked, so the root has to be examined before it
    // starts.
    if (std::string unkept = Unkept(info); !unkept.empty()) {
        *cause = kRefusedSince + OnTheWay("/") + unkept;
        return Opening::Refused;
    }
    std::string absolute = path;
    // Made absolute, so that the folders above the working folder are checked too: keys in /home/u
    // becomes /home/u/keys. An empty path gives the working folder itself.
    if (path.empty() || path[0] != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) == nullptr) {
            *cause = std::string("the working folder cannot be told: ") + std::strerror(errno);
            return Opening::Refused;
        }
        absolute = std::string(here) + "/" + path;
    }
    Walk walk({{rootDescriptor, "/"}});
    int fd = -1;
    switch (walk.To(absolute, &fd, cause)) {
    case Reached::Missing:
        return Opening::Missing;
    case Reached::Unkept:
        return Opening::Refused;
    case Reached::Failed:
        *cause = "cannot be opened: " + *cause;
        return Opening::Refused;
    case Reached::Opened:
        break;
    }
    auto folder = std::make_shared<const Descriptor>(fd);
    // The walk checks what it passes through, not what it ends at, so the key folder itself is
    // examined here.
    if (fstat(fd, &info) != 0) {
        *cause = std::strerror(errno);
        return Opening::Refused;
    }
    if (!S_ISDIR(info.st_mode)) {
        *cause = "not a folder";
        return Opening::Refused;
    }
    if (std::string unkept = Unkept(info); !unkept.empty()) {
        *cause = kRefusedSince + ("it " + unkept);
        return Opening::Refused;
    }
    // Set only once every check has passed. The folders on the way are kept too, so that Read can
    // follow an entry's relative link upwards through folders already checked.
    m_state = std::make_unique<State>();
    m_state->folders = walk.Folders();
    m_state->folders.push_back({std::move(folder), path});
    return Opening::Opened;
}

bool OpenKeyFolder::List(std::vector<std::string>* names, std::string* cause) const {
    names->clear();
    // closedir closes the descriptor given to fdopendir, hence the duplicate. It shares its
    // reading position with the original, so that without rewinddir a second List would go on
    // where the first one ended.
    const int fd = dup(m_state->folders.back().fd->Get());
    DIR* folder = fd >= 0 ? fdopendir(fd) : nullptr;
    if (folder == nullptr) {
        *cause = std::string("cannot be listed: ") + std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        return false;
    }
    rewinddir(folder);
    // readdir returns null at the end and on an error alike; only errno, cleared beforehand, tells
    // them apart.
    errno = 0;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names->push_back(name);
        }
    }
    // Saved before closedir, which may change errno. After an error, names may hold part of the
    // entries.
    const int error = errno;
    closedir(folder);
    if (error != 0) {
        *cause = std::string("cannot be listed: ") + std::strerror(error);
        return false;
    }
    return true;
}

bool OpenKeyFolder::Read(const std::string& name, size_t limit, std::string* bytes,
                         std::string* cause) const {
    // Works on a copy of the folder list, so that following a link elsewhere leaves m_state as it
    // was; the descriptors are shared, not opened again.
    Walk walk(m_state->folders);
    int opened = -1;
    switch (walk.To(name, &opened, cause)) {
    case Reached::Missing:
        *cause = walk.Followed() ? "a symbolic link that leads nowhere"
                                 : "cannot be read: " + std::string(std::strerror(ENOENT));
        return false;
    case Reached::Unkept:
        return false;
    case Reached::Failed:
        *cause = "cannot be read: " + *cause;
        return false;
    case Reached::Opened:
        break;
    }
    // Closes the file on every return below.
    const Descriptor file(opened);
    struct stat info {};
    if (fstat(opened, &info) != 0) {
        *cause = std::string("cannot be read: ") + std::strerror(errno);
        return false;
    }
    // The kind is tested before the owner and mode, so that the cause for a FIFO or a folder says
    // what it is.
    if (!S_ISREG(info.st_mode)) {
        *cause = KindOf(info.st_mode);
        return false;
    }
    if (std::string unkept = Unkept(info); !unkept.empty()) {
        *cause = kRefusedSince + ("it " + unkept);
        return false;
    }
    // With a limit of 10, a file of 25 bytes gives 11 and one of 4 gives 4, so that a size above
    // limit tells the caller the file is too large.
    bytes->assign(limit + 1, '\0');
    size_t got = 0;
    // read may return less than was asked for, so it is repeated until the buffer is full or the
    // file ends.
    while (got < bytes->size()) {
        const ssize_t count = read(opened, bytes->data() + got, bytes->size() - got);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            *cause = std::string("cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (count == 0) {
            break;
        }
        got += static_cast<size_t>(count);
    }
    bytes->resize(got);
    return true;
}
