// The permission problems of a user file and its settings, told with path, owner, group and mode.
#include "tools/FileAccess.h"

#include "app/AccountNames.h"
#include "store/SqliteStore.h"

#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tallowick::admin {
namespace {

namespace fs = std::filesystem;

// Explains in one sentence why this account may not use a file, and what command would change
// that. Both public functions resolve the path first, then look for a folder that cannot be
// entered, then test the file itself; the user file also needs a folder that can be written. The
// first refusal found goes through Denied, which joins the description of the file to a remedy
// chosen by owner, group and mode. An empty result means no permission problem was found, not that
// the file exists.
bool InGroup(gid_t gid) {
    if (::getegid() == gid) {
        return true;
    }
    // A size of 0 just asks for the count. On failure the count is -1, the vector stays empty and
    // the second call fails as well, so the loop does not run.
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    const int read = ::getgroups(count, groups.data());
    for (int i = 0; i < read; ++i) {
        if (groups[static_cast<std::size_t>(i)] == gid) {
            return true;
        }
    }
    return false;
}

// The permission bits a request needs, for the owner (shift 6) or the group (shift 3).
mode_t Bits(int request, int shift) {
    // Built from the bits for others, the lowest three, then moved up: R_OK | W_OK gives 06, and a
    // shift of 3 makes it 060, read and write for the group.
    mode_t bits = 0;
    bits |= (request & R_OK) ? S_IROTH : 0;
    bits |= (request & W_OK) ? S_IWOTH : 0;
    bits |= (request & X_OK) ? S_IXOTH : 0;
    return static_cast<mode_t>(bits << shift);
}

// "PATH (owner U, group G, mode 0640)", and the link it was reached through.
std::string Described(const fs::path& path, const fs::path& shownAs, const struct stat& state) {
    // Masked with 07777, the mode has at most four octal digits, so 8 bytes hold it with its
    // terminator.
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(state.st_mode & 07777));
    std::string described = path.string() + " (";
    if (shownAs != path) {
        described += "linked from " + shownAs.string() + "; ";
    }
    return described + "owner " + UserName(state.st_uid) + ", group " + GroupName(state.st_gid) + ", mode " + mode + ")";
}

// What would let this account in: the group to join, or the mode to give.
std::string Remedy(const fs::path& path, const struct stat& state, int request, const char* bitsWord) {
    const std::string me = UserName(::geteuid());
    const std::string groupName = GroupName(state.st_gid);
    // Each requested bit must be there: for R_OK | W_OK, mode 0640 gives 040 against 060, so
    // joining the group would not be enough.
    const bool groupMayDoIt = (state.st_mode & Bits(request, 3)) == Bits(request, 3);
    // Asked before the group, because the system judges an owner by the owner bits alone, even
    // where the group bits would allow more.
    if (state.st_uid == ::geteuid()) {
        return "its owner " + me + " lacks the permission itself: \"chmod u+" + bitsWord + " " + path.string() + "\"";
    }
    if (!InGroup(state.st_gid)) {
        if (groupMayDoIt) {
            return me + " is not a member of group " + groupName + ": \"sudo adduser " + me + " " + groupName +
                   "\" adds it, from its next login; membership is full administration (the key phrase and every "
                   "record), for administrators only";
        }
        return "it belongs to " + UserName(state.st_uid) + " and group " + groupName + ", which " + me +
               " is not a member of; give the administrators a group that may use it (\"sudo chgrp GROUP " +
               path.string() + "; sudo chmod g+" + bitsWord + " " + path.string() + "\")";
    }
    return "group " + groupName + ", of which " + me + " is a member, lacks the permission: \"sudo chmod g+" +
           bitsWord + " " + path.string() + "\"";
}

std::string Denied(const fs::path& path, const fs::path& shownAs, const struct stat& state, const std::string& what,
                   int request, const char* bitsWord) {
    return "permission denied: " + Described(path, shownAs, state) + " " + what + "; " +
           Remedy(path, state, request, bitsWord);
}

bool Refused(const fs::path& path, int request) {
    // Just EACCES counts. A missing file (ENOENT) or a read-only file system (EROFS) is not cured
    // by a group or a mode.
    return ::access(path.c_str(), request) != 0 && errno == EACCES;
}

// The first folder on the way to `path` that this account may not enter.
std::optional<std::string> UnreachableFolder(const fs::path& path, const fs::path& shownAs) {
    fs::path folder;
    for (const fs::path& part : path.parent_path()) {
        // Grows from the root, "/" then "/etc" and so on, so the outermost closed folder is the
        // one reported.
        folder /= part;
        if (!Refused(folder, X_OK)) {
            continue;
        }
        struct stat state {};
        if (::stat(folder.c_str(), &state) != 0) {
            return std::nullopt;
        }
        const std::string what = "cannot be entered, so " + (shownAs != path ? path.string() + ", where " +
                                                                                   shownAs.string() + " points,"
                                                                             : shownAs.string()) +
                                 " cannot be reached";
        return Denied(folder, folder, state, what, X_OK, "x");
    }
    return std::nullopt;
}

fs::path RealPath(const fs::path& path) {
    std::error_code ec;
    // If no absolute path can be made, the result is empty; the stat of the callers then fails and
    // they report no problem.
    return fs::absolute(LinkTarget(path), ec).lexically_normal();
}

} // namespace

std::optional<std::string> SettingsAccessProblem(const fs::path& settingsFile) {
    const fs::path real = RealPath(settingsFile);
    // Comes before the stat, which fails behind a closed folder and would make the file look as if
    // it were missing.
    if (auto unreachable = UnreachableFolder(real, settingsFile)) {
        return unreachable;
    }
    struct stat state {};
    if (::stat(real.c_str(), &state) != 0 || !S_ISREG(state.st_mode) || !Refused(real, R_OK)) {
        return std::nullopt;
    }
    return Denied(real, settingsFile, state, "cannot be read, and the program needs its settings", R_OK, "r");
}

std::optional<std::string> UserFileAccessProblem(const fs::path& userFile) {
    const fs::path real = RealPath(userFile);
    if (auto unreachable = UnreachableFolder(real, userFile)) {
        return unreachable;
    }
    struct stat state {};
    if (::stat(real.c_str(), &state) != 0 || !S_ISREG(state.st_mode)) {
        return std::nullopt;
    }
    if (Refused(real, R_OK)) {
        // Asks for both bits although just reading failed, so that one remedy suffices and the
        // next run does not stop at writing.
        return Denied(real, userFile, state, "cannot be read: the users", R_OK | W_OK, "rw");
    }
    if (Refused(real, W_OK)) {
        return Denied(real, userFile, state, "cannot be written: no change can be written", R_OK | W_OK, "rw");
    }
    const fs::path folder = real.parent_path();
    struct stat folderState {};
    // A writable file is not enough: creating the journal needs both write and enter permission on
    // the folder, hence "wx" in the remedy.
    if (Refused(folder, W_OK | X_OK) && ::stat(folder.c_str(), &folderState) == 0) {
        return Denied(folder, folder, folderState,
                      "may not be written, and SQLite makes the journal of each change there beside " +
                          real.filename().string() + ": no change can be written",
                      W_OK | X_OK, "wx");
    }
    return std::nullopt;
}

} // namespace tallowick::admin
