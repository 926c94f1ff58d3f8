// The system's file operations on the settings, as rekey makes them.
#include "tools/SettingsFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tallowick::admin {
namespace {

// The callers take the text while errno still belongs to the failed call; a later close could
// overwrite it.
std::string Reason(int error) {
    return std::strerror(error);
}

class SystemFiles final : public SettingsFiles {
public:
    bool WriteDurably(const std::filesystem::path& file, const std::string& content, const SettingsOwnership& ownership,
                      std::string& error) override {
        // The open masks this mode with the umask and applies it only to a file it creates, so the
        // fchmod below sets it again, exactly.
        const mode_t mode = ownership.mode;
        const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, mode);
        if (fd < 0) {
            error = Reason(errno);
            return false;
        }
        // An owner of -1 leaves the owner as it is, so only the group changes. This comes before
        // the fchmod because a change of group can clear the set-ID bits of the mode.
        if (ownership.exists && fchown(fd, static_cast<uid_t>(-1), ownership.group) != 0) {
            error = "its group cannot be kept (" + Reason(errno) + ")";
            close(fd);
            return false;
        }
        bool written = fchmod(fd, mode) == 0;
        // A write may take fewer bytes than asked: with 10000 bytes and a first put of 4096, the
        // next call starts at 4096 and asks for 5904. Empty content skips the loop and is still
        // synced.
        for (std::size_t at = 0; written && at < content.size();) {
            const ssize_t put = write(fd, content.data() + at, content.size() - at);
            // An interrupted call wrote nothing, so the same bytes are offered again with `at`
            // unchanged.
            if (put < 0 && errno == EINTR) {
                continue;
            }
            written = put > 0;
            at += written ? static_cast<std::size_t>(put) : 0;
        }
        written = written && fsync(fd) == 0;
        const int writeError = errno;
        // close stands first, so the descriptor is released even when an earlier step failed.
        written = close(fd) == 0 && written;
        if (!written) {
            error = Reason(writeError);
        }
        return written;
    }

    bool Rename(const std::filesystem::path& from, const std::filesystem::path& to, std::string& error) override {
        if (std::rename(from.c_str(), to.c_str()) != 0) {
            error = Reason(errno);
            return false;
        }
        return true;
    }

    bool SyncFolder(const std::filesystem::path& folder, std::string& error) override {
        // A bare file name has an empty parent path, which open would refuse; "." names the same
        // folder.
        const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            error = Reason(errno);
            return false;
        }
        const bool synced = fsync(fd) == 0;
        error = synced ? std::string() : Reason(errno);
        close(fd);
        return synced;
    }

    void Remove(const std::filesystem::path& file) override {
        std::error_code ignored;
        // The error_code overload keeps a failed removal from throwing; the caller is not told of
        // it.
        std::filesystem::remove(file, ignored);
    }
};

} // namespace

SettingsOwnership OwnershipOf(const std::filesystem::path& settings) {
    struct stat current {};
    // Whatever makes stat fail, not only a missing file, gives the defaults: exists false, so
    // WriteDurably leaves the group alone.
    if (stat(settings.c_str(), &current) != 0) {
        return {};
    }
    // The mask drops the file type and keeps the permission bits: 0100640 becomes 0640.
    return {true, static_cast<mode_t>(current.st_mode & 07777), current.st_gid};
}

std::optional<std::string> ReadWhole(const std::filesystem::path& file, std::string& error) {
    const int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT) {
            return std::string();
        }
        error = Reason(errno);
        return std::nullopt;
    }
    std::string content;
    char buffer[4096];
    ssize_t got = 0;
    // Ends on 0 at the end of the file or on -1 for an error; the test after the close tells them
    // apart, and an error discards what was read so far.
    while ((got = read(fd, buffer, sizeof buffer)) > 0) {
        content.append(buffer, static_cast<std::size_t>(got));
    }
    const int readError = errno;
    close(fd);
    if (got < 0) {
        error = Reason(readError);
        return std::nullopt;
    }
    return content;
}

SettingsFiles& SystemSettingsFiles() {
    static SystemFiles files;
    return files;
}

} // namespace tallowick::admin
