// The machine-wide wait after a failed login, on a real file, with the other logins in real
// processes: the record holds back the next login whatever became of the one that made it.
#include "keeper/LoginWait.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <ostream>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace tallowick::keeper {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;
using testing::FileBytes;
using testing::TempFolder;

constexpr milliseconds kDelay = 300ms;
// A child's report that has not come within this long will not come.
constexpr int kReportTimeoutMilliseconds = 60000;

std::int64_t RealNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

// A moment as the file holds it.
std::string Record(std::int64_t moment) {
    return std::to_string(moment) + "\n";
}

void WriteFile(const std::filesystem::path& file, const std::string& content) {
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0660);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    close(fd);
}

// Numbers a child process reports to the test through a pipe, 8 bytes each (atomic below PIPE_BUF,
// so that many children may share one pipe).
class Reports {
public:
    Reports() {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) == 0) {
            read_ = ends[0];
            write_ = ends[1];
        }
    }
    ~Reports() {
        CloseWriting();
        if (read_ >= 0) {
            close(read_);
        }
    }
    Reports(const Reports&) = delete;
    Reports& operator=(const Reports&) = delete;

    // In the child.
    void Send(std::int64_t value) const { [[maybe_unused]] const ssize_t put = write(write_, &value, sizeof value); }
    // In the test, once every child has been started.
    void CloseWriting() {
        if (write_ >= 0) {
            close(write_);
            write_ = -1;
        }
    }
    std::optional<std::int64_t> Next() const {
        pollfd wanted{read_, POLLIN, 0};
        if (poll(&wanted, 1, kReportTimeoutMilliseconds) != 1) {
            return std::nullopt;
        }
        std::int64_t value = 0;
        if (read(read_, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) {
            return std::nullopt;
        }
        return value;
    }

private:
    int read_ = -1;
    int write_ = -1;
};

class LoginWaitTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const pid_t child : children_) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

    // Runs the body in a child process, which ends when it returns; the test reaps it.
    pid_t Fork(const std::function<void()>& body) {
        const pid_t child = fork();
        if (child == 0) {
            body();
            _exit(0);
        }
        if (child < 0) {
            ADD_FAILURE() << "fork: " << std::strerror(errno);
            return child;
        }
        children_.push_back(child);
        return child;
    }

    // The exit status of a child that ends by itself.
    int Reap(pid_t child) {
        int status = -1;
        waitpid(child, &status, 0);
        children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
        return status;
    }

    void KillAndReap(pid_t child) {
        if (child > 0) {
            kill(child, SIGKILL);
            Reap(child);
        }
    }

    // A login in a child process: Begin, its recorded moment reported, then `end` (which may
    // never return: the test kills it).
    pid_t ForkLogin(Reports& reports, const std::function<void(LoginWait&)>& end) {
        const pid_t child = Fork([&] {
            auto begun = LoginWait::Begin(file_, kDelay);
            if (!begun.ok()) {
                _exit(2);
            }
            reports.Send(begun.value().recordedUntil());
            end(begun.value());
        });
        reports.CloseWriting(); // a child that ends unreported ends the test's wait at once
        return child;
    }

    TempFolder folder_;
    std::filesystem::path file_ = folder_ / kLoginWaitFileName;
    std::vector<pid_t> children_;
};

TEST_F(LoginWaitTest, BeginRecordsItsStartPlusTheDelayAndFailedWaitsItOut) {
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t realStart = RealNow();
    auto begun = LoginWait::Begin(file_, kDelay);
    const std::int64_t realBegun = RealNow();
    ASSERT_TRUE(begun.ok()) << begun.error().description;
    LoginWait& wait = begun.value();

    EXPECT_GE(wait.recordedUntil(), realStart + kDelay.count());
    EXPECT_LE(wait.recordedUntil(), realBegun + kDelay.count() + 1); // rounded up to the millisecond
    EXPECT_EQ(FileBytes(file_), Record(wait.recordedUntil()));

    wait.Failed();
    EXPECT_GE(std::chrono::steady_clock::now() - start, kDelay);
    EXPECT_GE(RealNow(), wait.recordedUntil());
    // The record outlives the failure: it is what holds the next login back.
    EXPECT_EQ(FileBytes(file_), Record(wait.recordedUntil()));
}

// However the first login ends, its record holds back the next Begin, here or in another process.
enum class FirstEnd { Failed, KilledBeforeFailed, DroppedUnsettled };
struct NextBeginCase {
    const char* name;
    FirstEnd end;
    bool nextInChild;
};
void PrintTo(const NextBeginCase& theCase, std::ostream* out) {
    *out << theCase.name;
}

class NextBeginTest : public LoginWaitTest, public ::testing::WithParamInterface<NextBeginCase> {};

TEST_P(NextBeginTest, WaitsForTheFirstLoginsRecord) {
    const NextBeginCase& theCase = GetParam();
    Reports first;
    const pid_t firstLogin = ForkLogin(first, [&](LoginWait& wait) {
        switch (theCase.end) {
        case FirstEnd::Failed:
            wait.Failed();
            break;
        case FirstEnd::KilledBeforeFailed:
            pause();
            break;
        case FirstEnd::DroppedUnsettled:
            break;
        }
    });
    const auto recorded = first.Next();
    ASSERT_TRUE(recorded.has_value());
    if (theCase.end == FirstEnd::KilledBeforeFailed) {
        KillAndReap(firstLogin);
    }

    // The next login's recorded moment, and the real-time clock as its Begin returned.
    std::int64_t nextRecorded = 0;
    std::int64_t nextBegun = 0;
    if (theCase.nextInChild) {
        Reports next;
        ForkLogin(next, [&](LoginWait&) { next.Send(RealNow()); });
        const auto moment = next.Next();
        const auto begun = next.Next();
        ASSERT_TRUE(moment && begun);
        nextRecorded = *moment;
        nextBegun = *begun;
    } else {
        auto begun = LoginWait::Begin(file_, kDelay);
        nextBegun = RealNow();
        ASSERT_TRUE(begun.ok()) << begun.error().description;
        nextRecorded = begun.value().recordedUntil();
    }

    EXPECT_GE(nextBegun, *recorded);
    EXPECT_GE(nextRecorded, *recorded + kDelay.count());
    EXPECT_EQ(FileBytes(file_), Record(nextRecorded));
}

INSTANTIATE_TEST_SUITE_P(Ends, NextBeginTest,
                         ::testing::Values(NextBeginCase{"FailedHere", FirstEnd::Failed, false},
                                           NextBeginCase{"FailedInAnotherProcess", FirstEnd::Failed, true},
                                           NextBeginCase{"KilledHere", FirstEnd::KilledBeforeFailed, false},
                                           NextBeginCase{"KilledInAnotherProcess", FirstEnd::KilledBeforeFailed, true},
                                           NextBeginCase{"DroppedHere", FirstEnd::DroppedUnsettled, false},
                                           NextBeginCase{"DroppedInAnotherProcess", FirstEnd::DroppedUnsettled, true}),
                         [](const ::testing::TestParamInfo<NextBeginCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(LoginWaitTest, SucceededClearsTheRecordSoTheNextBeginRecordsFromItsOwnStart) {
    auto first = LoginWait::Begin(file_, kDelay);
    ASSERT_TRUE(first.ok()) << first.error().description;
    first.value().Succeeded();
    EXPECT_EQ(FileBytes(file_), Record(0));

    const std::int64_t realStart = RealNow();
    auto next = LoginWait::Begin(file_, kDelay);
    ASSERT_TRUE(next.ok()) << next.error().description;
    EXPECT_GE(next.value().recordedUntil(), realStart + kDelay.count());
    EXPECT_EQ(FileBytes(file_), Record(next.value().recordedUntil()));
}

TEST_F(LoginWaitTest, SucceededLeavesALaterLoginsRecord) {
    auto begun = LoginWait::Begin(file_, kDelay);
    ASSERT_TRUE(begun.ok()) << begun.error().description;
    LoginWait& slow = begun.value();
    // The slow login's comparison outlasts its own moment; another login records its own meanwhile.
    while (RealNow() < slow.recordedUntil()) {
        std::this_thread::sleep_for(10ms);
    }
    Reports later;
    const pid_t laterLogin = ForkLogin(later, [](LoginWait&) {});
    const auto laterRecord = later.Next();
    ASSERT_TRUE(laterRecord.has_value());
    EXPECT_EQ(Reap(laterLogin), 0);

    slow.Succeeded();
    EXPECT_EQ(FileBytes(file_), Record(*laterRecord));
}

TEST_F(LoginWaitTest, TwentyLoginsAtOnceAreSpacedByTheDelay) {
    constexpr int kLogins = 20;
    Reports moments;
    int go[2];
    ASSERT_EQ(pipe2(go, O_CLOEXEC), 0);
    std::vector<pid_t> logins;
    for (int i = 0; i < kLogins; ++i) {
        const pid_t login = Fork([&] {
            close(go[1]);
            char byte = 0;
            [[maybe_unused]] const ssize_t released = read(go[0], &byte, 1); // 0 once the test lets go
            auto begun = LoginWait::Begin(file_, kDelay);
            if (!begun.ok()) {
                _exit(2);
            }
            moments.Send(begun.value().recordedUntil());
            begun.value().Failed();
        });
        ASSERT_GT(login, 0);
        logins.push_back(login);
    }
    close(go[0]);
    moments.CloseWriting();
    close(go[1]);

    std::vector<std::int64_t> recorded;
    for (int i = 0; i < kLogins; ++i) {
        const auto moment = moments.Next();
        ASSERT_TRUE(moment.has_value()) << "after " << i << " logins";
        recorded.push_back(*moment);
    }
    for (const pid_t login : logins) {
        EXPECT_EQ(Reap(login), 0);
    }
    std::sort(recorded.begin(), recorded.end());
    for (int i = 1; i < kLogins; ++i) {
        EXPECT_GE(recorded[i] - recorded[i - 1], kDelay.count()) << "logins " << i - 1 << " and " << i;
    }
}

TEST_F(LoginWaitTest, AStoppedHolderOfTheLockMakesLoginsFailAfterTheBound) {
    constexpr milliseconds kLockBound = 500ms;
    auto earlier = LoginWait::Begin(file_, kDelay, kLockBound);
    ASSERT_TRUE(earlier.ok()) << earlier.error().description;
    Reports locked;
    const pid_t holder = Fork([&] {
        const int fd = open(file_.c_str(), O_RDWR);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) {
            _exit(2);
        }
        locked.Send(1);
        raise(SIGSTOP);
    });
    ASSERT_GT(holder, 0);
    locked.CloseWriting();
    ASSERT_TRUE(locked.Next().has_value());

    const auto start = std::chrono::steady_clock::now();
    auto refused = LoginWait::Begin(file_, kDelay, kLockBound);
    EXPECT_GE(std::chrono::steady_clock::now() - start, kLockBound);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().number, kLoginWaitUnusable);
    EXPECT_NE(refused.error().description.find(file_.string()), std::string::npos) << refused.error().description;

    // A success that cannot have the lock returns, and its record stays: the safe side.
    const std::string before = FileBytes(file_);
    earlier.value().Succeeded();
    KillAndReap(holder);
    EXPECT_EQ(FileBytes(file_), before);

    // The holder gone, the lock is free again.
    EXPECT_TRUE(LoginWait::Begin(file_, kDelay, kLockBound).ok());
}

// What the file may hold that no login recorded: one delay's wait, then a record of its own.
struct ForeignContentCase {
    const char* name;
    std::function<std::string()> content;
};
void PrintTo(const ForeignContentCase& theCase, std::ostream* out) {
    *out << theCase.name;
}

class ForeignContentTest : public LoginWaitTest, public ::testing::WithParamInterface<ForeignContentCase> {};

TEST_P(ForeignContentTest, HoldsBackOneDelayThenRecordsAnew) {
    WriteFile(file_, GetParam().content());
    const auto start = std::chrono::steady_clock::now();
    const std::int64_t realStart = RealNow();
    auto begun = LoginWait::Begin(file_, kDelay);
    ASSERT_TRUE(begun.ok()) << begun.error().description;

    EXPECT_GE(std::chrono::steady_clock::now() - start, kDelay);
    EXPECT_GE(begun.value().recordedUntil(), realStart + kDelay.count());
    EXPECT_EQ(FileBytes(file_), Record(begun.value().recordedUntil()));
}

INSTANTIATE_TEST_SUITE_P(
    Contents, ForeignContentTest,
    ::testing::Values(ForeignContentCase{"Words", [] { return std::string("not a moment\n"); }},
                      ForeignContentCase{"AnHourAhead", [] { return Record(RealNow() + 3'600'000); }},
                      ForeignContentCase{"PastTheLargestNumber", [] { return std::string("99999999999999999999999"); }},
                      ForeignContentCase{"Negative", [] { return std::string("-5\n"); }},
                      ForeignContentCase{"DigitsThenMore", [] { return std::to_string(RealNow()) + "x"; }},
                      ForeignContentCase{"TwoLines", [] { return std::string("0\n0\n"); }},
                      ForeignContentCase{"Long", [] { return std::string(4096, '0'); }}),
    [](const ::testing::TestParamInfo<ForeignContentCase>& info) { return std::string(info.param.name); });

// Something else in the file's place is refused, and left as it was.
enum class InPlace { LinkToAFile, DanglingLink, Folder, Fifo };
struct RefusedCase {
    const char* name;
    InPlace what;
};
void PrintTo(const RefusedCase& theCase, std::ostream* out) {
    *out << theCase.name;
}

class RefusedTest : public LoginWaitTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedTest, IsNotUsed) {
    const auto target = folder_ / "elsewhere";
    switch (GetParam().what) {
    case InPlace::LinkToAFile:
        WriteFile(target, "7\n");
        ASSERT_EQ(symlink(target.c_str(), file_.c_str()), 0);
        break;
    case InPlace::DanglingLink:
        ASSERT_EQ(symlink(target.c_str(), file_.c_str()), 0);
        break;
    case InPlace::Folder:
        ASSERT_EQ(mkdir(file_.c_str(), 0770), 0);
        break;
    case InPlace::Fifo:
        ASSERT_EQ(mkfifo(file_.c_str(), 0660), 0);
        break;
    }

    auto refused = LoginWait::Begin(file_, kDelay);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().number, kLoginWaitUnusable);
    EXPECT_NE(refused.error().description.find(file_.string()), std::string::npos) << refused.error().description;
    if (GetParam().what == InPlace::LinkToAFile) {
        EXPECT_EQ(FileBytes(target), "7\n");
    }
    if (GetParam().what == InPlace::DanglingLink) {
        EXPECT_FALSE(std::filesystem::exists(target));
    }
}

INSTANTIATE_TEST_SUITE_P(Places, RefusedTest,
                         ::testing::Values(RefusedCase{"LinkToAFile", InPlace::LinkToAFile},
                                           RefusedCase{"DanglingLink", InPlace::DanglingLink},
                                           RefusedCase{"Folder", InPlace::Folder}, RefusedCase{"Fifo", InPlace::Fifo}),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) {
                             return std::string(info.param.name);
                         });

// Where the keeper runs set-group-ID, a wait file it made would belong to its user, who could
// then clear it: there the file must be the package's, root's, and is never made.
TEST_F(LoginWaitTest, AnInstalledWaitFileIsNeverMadeAndMustBeRoots) {
    auto missing = LoginWait::Begin(file_, kDelay, kLoginWaitLockBound, WaitFileOrigin::InstalledByRoot);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().number, kLoginWaitUnusable);
    EXPECT_FALSE(std::filesystem::exists(file_));

    { std::ofstream(file_) << ""; }
    ASSERT_EQ(chmod(file_.c_str(), 0660), 0);
    if (geteuid() == 0) {
        auto roots = LoginWait::Begin(file_, kDelay, kLoginWaitLockBound, WaitFileOrigin::InstalledByRoot);
        ASSERT_TRUE(roots.ok()) << roots.error().description;
        roots.value().Succeeded();
        ASSERT_EQ(chown(file_.c_str(), 65534, 65534), 0);
    }
    auto users = LoginWait::Begin(file_, kDelay, kLoginWaitLockBound, WaitFileOrigin::InstalledByRoot);
    ASSERT_FALSE(users.ok());
    EXPECT_NE(users.error().description.find("not root's"), std::string::npos) << users.error().description;
}

class ModeTest : public LoginWaitTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(ModeTest, TheMadeFileIsWritableByTheGroupWhateverTheUmask) {
    const mode_t previous = umask(GetParam());
    auto begun = LoginWait::Begin(file_, kDelay);
    umask(previous);
    ASSERT_TRUE(begun.ok()) << begun.error().description;
    struct stat state {};
    ASSERT_EQ(lstat(file_.c_str(), &state), 0);
    EXPECT_TRUE(S_ISREG(state.st_mode));
    EXPECT_EQ(state.st_mode & 07777, 0660u);
}

INSTANTIATE_TEST_SUITE_P(Umasks, ModeTest, ::testing::Values(mode_t{022}, mode_t{077}),
                         [](const ::testing::TestParamInfo<mode_t>& info) {
                             return "Umask0" + std::to_string((info.param >> 3) & 7) + std::to_string(info.param & 7);
                         });

} // namespace
} // namespace tallowick::keeper
