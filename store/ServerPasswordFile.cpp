// Reading the server's password file: opened once, every check made on what was opened, and
// every buffer that held a byte of it wiped.
#include "store/ServerPasswordFile.h"

#include "text/CodePage.h"
#include "text/SecretMemory.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tallowick {
namespace {

// Paths are UTF-8 on the disk; the program's texts are in the code page.
Text Shown(const std::filesystem::path& file) {
    return codepage::FromUtf8Lossy(file.string());
}

Error Refused(const std::filesystem::path& file, const std::string& why) {
    return Error{kServerPasswordFileError, "The server's password file " + Shown(file) + why};
}

std::string SystemReason(int error) {
    std::string why = std::generic_category().message(error);
    if (why.size() > 1 && std::islower(static_cast<unsigned char>(why[1]))) {
        why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    }
    return why;
}

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

} // namespace

Status ReadServerPassword(const std::filesystem::path& file, std::string& password) {
    Wipe(password);
    // Not blocking, so that a FIFO of that name is refused rather than waited on; the checks
    // are made on what was opened, so nothing can be swapped in between.
    const Descriptor opened(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (opened.get() < 0) {
        return Refused(file, " cannot be read: " + SystemReason(errno) + ".");
    }
    struct stat state {};
    if (::fstat(opened.get(), &state) != 0) {
        return Refused(file, " cannot be read: " + SystemReason(errno) + ".");
    }
    if (!S_ISREG(state.st_mode)) {
        return Refused(file, " is not a file (a folder or another kind of entry has that name).");
    }
    // Refused before anything is read or sent: a password every user may read is no secret.
    if ((state.st_mode & S_IRWXO) != 0) {
        return Refused(file, " gives rights to every user of the machine (mode " + ModeText(state.st_mode) +
                                 "); nothing was sent to the server. Take them away: chmod 0640 " + Shown(file));
    }
    if (static_cast<std::size_t>(state.st_size) > kServerPasswordFileMaxBytes) {
        return Refused(file, " is larger than " + std::to_string(kServerPasswordFileMaxBytes) +
                                 " bytes; it holds the password alone, on its first line.");
    }
    // One byte more than allowed, so that a file grown since fstat is still told apart.
    std::string content;
    const WipeOnExit wipeContent(content);
    content.resize(kServerPasswordFileMaxBytes + 1);
    std::size_t size = 0;
    while (size < content.size()) {
        const ssize_t got = ::read(opened.get(), content.data() + size, content.size() - size);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return Refused(file, " cannot be read: " + SystemReason(errno) + ".");
        }
        if (got == 0) {
            break;
        }
        size += static_cast<std::size_t>(got);
    }
    if (size > kServerPasswordFileMaxBytes) {
        return Refused(file, " is larger than " + std::to_string(kServerPasswordFileMaxBytes) +
                                 " bytes; it holds the password alone, on its first line.");
    }
    // Shortened in place, never reallocated, so the wipe reaches every byte read.
    content.resize(size);
    // A NUL would end the password wherever it is passed as a C string.
    if (content.find('\0') != std::string::npos) {
        return Refused(file, " holds a NUL byte, which no password may hold; remove it.");
    }
    const std::size_t end = content.find_first_of("\r\n");
    const std::size_t length = end == std::string::npos ? content.size() : end;
    if (length == 0) {
        return Refused(file, " holds no password on its first line.");
    }
    password.reserve(length);
    password.assign(content, 0, length);
    return {};
}

Status CheckServerPasswordFile(const std::filesystem::path& file) {
    std::string password;
    const WipeOnExit wipe(password);
    return ReadServerPassword(file, password);
}

} // namespace tallowick
