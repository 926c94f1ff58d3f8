// The machine-wide wait after a failed login: the moment in the wait file, read and recorded
// under its lock.
#include "keeper/LoginWait.h"

#include "text/CodePage.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace tallowick::keeper {
namespace {

using std::chrono::milliseconds;

// A record may be read a little after it was written, by a clock that slews meanwhile; further
// ahead than this beyond one delay, it is not a record this code made against this clock.
constexpr milliseconds kMomentMargin{1000};
// Between two tries for a held lock: it is held only for a read and a write.
constexpr milliseconds kLockRetry{2};
// A content longer than this is not a moment.
constexpr std::size_t kMostContentBytes = 32;

// In whole milliseconds, down; a moment to record is rounded up, so that a login that reads it
// as passed is at least the whole delay later.
std::int64_t RealNow(bool roundUp = false) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + (now.tv_nsec + (roundUp ? 999'999 : 0)) / 1'000'000;
}

timespec SteadyNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

timespec After(timespec from, milliseconds span) {
    const auto count = span.count() < 0 ? 0 : span.count();
    from.tv_sec += static_cast<time_t>(count / 1000);
    from.tv_nsec += static_cast<long>(count % 1000) * 1'000'000;
    if (from.tv_nsec >= 1'000'000'000) {
        from.tv_sec += 1;
        from.tv_nsec -= 1'000'000'000;
    }
    return from;
}

bool Reached(const timespec& deadline) {
    const timespec now = SteadyNow();
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

// On the monotonic clock, so that a clock set back cannot stretch it; a signal does not cut it short.
void SleepUntil(const timespec& deadline) {
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

const timespec& Earlier(const timespec& a, const timespec& b) {
    return (a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec)) ? a : b;
}

Error Unusable(const std::filesystem::path& file, const char* what, int error) {
    return Error{kLoginWaitUnusable, codepage::FromUtf8Lossy("The login wait file " + file.string() + " " + what +
                                                             ": " + std::strerror(error))};
}

// The lock, tried until the bound: a blocking flock would wait as long as a stopped holder.
bool Lock(int fd, milliseconds bound, int& error) {
    const timespec deadline = After(SteadyNow(), bound);
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        error = errno;
        if (error == EINTR) {
            continue;
        }
        if (error != EWOULDBLOCK || Reached(deadline)) {
            return false;
        }
        SleepUntil(Earlier(After(SteadyNow(), kLockRetry), deadline));
    }
}

void Unlock(int fd) {
    flock(fd, LOCK_UN);
}

struct Content {
    bool readable = false;
    std::int64_t moment = 0; // 0: no moment
};

// Decimal milliseconds, an optional line end; empty is no moment. Anything else does not read.
bool ReadContent(int fd, Content& content, int& error) {
    char bytes[kMostContentBytes + 1];
    std::size_t length = 0;
    while (length < sizeof bytes) {
        const ssize_t got = pread(fd, bytes + length, sizeof bytes - length, static_cast<off_t>(length));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            error = errno;
            return false;
        }
        if (got == 0) {
            break;
        }
        length += static_cast<std::size_t>(got);
    }
    content = Content{};
    if (length > kMostContentBytes) {
        return true;
    }
    std::string_view text(bytes, length);
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        content.readable = true;
        return true;
    }
    std::int64_t moment = 0;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), moment);
    content.readable = fault == std::errc() && end == text.data() + text.size() && moment >= 0;
    content.moment = content.readable ? moment : 0;
    return true;
}

// Written over the old content before the rest is cut off, so that a process killed between the
// two leaves a content that holds back rather than an empty one; on the disk before the lock goes.
bool WriteMoment(int fd, std::int64_t moment, int& error) {
    const std::string text = std::to_string(moment) + "\n";
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t put = pwrite(fd, text.data() + at, text.size() - at, static_cast<off_t>(at));
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            error = put < 0 ? errno : EIO;
            return false;
        }
        at += static_cast<std::size_t>(put);
    }
    if (ftruncate(fd, static_cast<off_t>(text.size())) != 0 || fdatasync(fd) != 0) {
        error = errno;
        return false;
    }
    return true;
}

// O_NONBLOCK: a FIFO put in the file's place must not hold the open; it is refused just after.
Outcome<int> OpenWaitFile(const std::filesystem::path& file, WaitFileOrigin origin) {
    constexpr int kFlags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    bool created = origin == WaitFileOrigin::MadeWhenMissing;
    int fd = created ? open(file.c_str(), kFlags | O_CREAT | O_EXCL, 0660) : open(file.c_str(), kFlags);
    if (created && fd < 0 && errno == EEXIST) {
        created = false;
        fd = open(file.c_str(), kFlags);
    }
    if (fd < 0) {
        return Unusable(file, "cannot be opened", errno);
    }
    struct stat state {};
    if (fstat(fd, &state) != 0) {
        const int error = errno;
        close(fd);
        return Unusable(file, "cannot be opened", error);
    }
    if (!S_ISREG(state.st_mode)) {
        close(fd);
        return Unusable(file, "is not a regular file", EINVAL);
    }
    if (origin == WaitFileOrigin::InstalledByRoot && state.st_uid != 0) {
        close(fd);
        return Unusable(file, "is not root's (the package makes it root:tallowick 0660)", EPERM);
    }
    // The umask may have taken the group's write away; every keeper of the group writes here.
    if (created && fchmod(fd, 0660) != 0) {
        const int error = errno;
        close(fd);
        return Unusable(file, "cannot be given its mode", error);
    }
    return fd;
}

} // namespace

LoginWait::LoginWait(std::filesystem::path file, int fd, std::int64_t recordedUntil, timespec steadyUntil,
                     milliseconds delay, milliseconds lockBound)
    : file_(std::move(file)), fd_(fd), recordedUntil_(recordedUntil), steadyUntil_(steadyUntil), delay_(delay),
      lockBound_(lockBound) {}

LoginWait::LoginWait(LoginWait&& other) noexcept
    : file_(std::move(other.file_)), fd_(std::exchange(other.fd_, -1)), recordedUntil_(other.recordedUntil_),
      steadyUntil_(other.steadyUntil_), delay_(other.delay_), lockBound_(other.lockBound_),
      settled_(std::exchange(other.settled_, true)) {}

LoginWait::~LoginWait() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

Outcome<LoginWait> LoginWait::Begin(const std::filesystem::path& file, milliseconds delay, milliseconds lockBound,
                                    WaitFileOrigin origin) {
    auto opened = OpenWaitFile(file, origin);
    if (!opened) {
        return opened.error();
    }
    const int fd = opened.value();
    auto fail = [&](const char* what, int error) -> Outcome<LoginWait> {
        close(fd);
        return Unusable(file, what, error);
    };
    // Set when a content that is no record was first seen: it holds back for one delay from then.
    std::optional<timespec> unreadableUntil;
    for (;;) {
        int error = 0;
        if (!Lock(fd, lockBound, error)) {
            return fail("cannot be locked", error);
        }
        Content content;
        if (!ReadContent(fd, content, error)) {
            Unlock(fd);
            return fail("cannot be read", error);
        }
        const std::int64_t now = RealNow();
        const bool believable = content.readable && content.moment <= now + (delay + kMomentMargin).count();
        std::optional<timespec> sleepUntil;
        if (!believable) {
            if (!unreadableUntil) {
                unreadableUntil = After(SteadyNow(), delay);
            }
            if (!Reached(*unreadableUntil)) {
                sleepUntil = unreadableUntil;
            }
        } else if (content.moment > now) {
            sleepUntil = After(SteadyNow(), milliseconds(content.moment - now));
        }
        if (!sleepUntil) {
            const timespec steadyUntil = After(SteadyNow(), delay);
            const std::int64_t until = RealNow(true) + delay.count();
            if (!WriteMoment(fd, until, error)) {
                Unlock(fd);
                return fail("cannot be written", error);
            }
            Unlock(fd);
            return LoginWait(file, fd, until, steadyUntil, delay, lockBound);
        }
        Unlock(fd);
        SleepUntil(*sleepUntil);
    }
}

void LoginWait::Succeeded() {
    if (std::exchange(settled_, true) || fd_ < 0) {
        return;
    }
    int error = 0;
    if (!Lock(fd_, lockBound_, error)) {
        return; // the record stays: the next login waits, which is the safe side
    }
    Content content;
    if (ReadContent(fd_, content, error) && content.readable && content.moment == recordedUntil_) {
        WriteMoment(fd_, 0, error);
    }
    Unlock(fd_);
}

void LoginWait::Failed() {
    if (std::exchange(settled_, true)) {
        return;
    }
    // The monotonic wait first: it is the delay as it passes, which no clock setting shortens.
    const timespec bound = After(SteadyNow(), delay_);
    SleepUntil(Earlier(steadyUntil_, bound));
    // Then the real-time one, which every other login reads; asked again after each sleep, as
    // the clock may have been set meanwhile.
    for (;;) {
        const std::int64_t left = recordedUntil_ - RealNow();
        if (left <= 0 || Reached(bound)) {
            return;
        }
        SleepUntil(Earlier(After(SteadyNow(), milliseconds(left)), bound));
    }
}

} // namespace tallowick::keeper
