// The keeper program as built, a real process on a real user file, met by a client of the
// test's own that speaks its protocol byte by byte: what it takes from whoever starts it, what
// it refuses, and the wait after a failure that holds across keepers.
#include "keeper/KeeperProtocol.h"
#include "keeper/KeeperSession.h"
#include "keeper/LoginWait.h"
#include "records/PasswordText.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tallowick::testing {
namespace {

using namespace tallowick::keeper;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::vector<FixtureUser> Users() {
    return {
        {"ADMIN", "ADA ADMIN", ValidPasswordText("SECRET1", "5")},
        {"CLERK", "CLARA CLERK", ValidPasswordText("CLERKPW2", "2")},
    };
}

// A folder with the user file and the keeper as built beside it.
class KeeperFolder {
public:
    explicit KeeperFolder(const char* keeper = TALLOWICK_KEEPER) {
        WriteUserFile(folder / "password.mdb", Users());
        std::filesystem::copy_file(keeper, folder / "tallowick-keeper");
    }
    std::filesystem::path Program() const { return folder / "tallowick-keeper"; }
    std::string FileBytes() const { return testing::FileBytes(folder / "password.mdb"); }
    TempFolder folder;
};

// The keeper started by the test with its end of a socket pair as descriptor 0 and, when asked,
// one more descriptor left open for it, as a careless or hostile starter would.
class RawKeeper {
public:
    explicit RawKeeper(const std::filesystem::path& program, int extraDescriptor = -1) {
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
            throw std::runtime_error("socketpair");
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
        if (extraDescriptor >= 0) {
            posix_spawn_file_actions_adddup2(&actions, extraDescriptor, 7);
        }
        const std::string path = program.string();
        char* const arguments[] = {const_cast<char*>("tallowick-keeper"), nullptr};
        // A zone of the starter's own, thirteen hours off: the keeper must not date by it.
        char variable[] = "TZ=ABC-13";
        char* const environment[] = {variable, nullptr};
        if (posix_spawn(&pid, path.c_str(), &actions, nullptr, arguments, environment) != 0) {
            throw std::runtime_error("posix_spawn");
        }
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        socket = ends[0];
    }
    ~RawKeeper() {
        close(socket);
        // Never kill(-1): that would signal every process the test may signal.
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    void SendBytes(std::string_view bytes) const {
        ASSERT_EQ(send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void Send(const Request& request) const { SendBytes(EncodeMessage(ToMessage(request))); }
    // The next message, or nothing when the keeper closed its end (or said nothing in time).
    std::optional<Message> Receive(milliseconds patience = milliseconds(20000)) {
        const auto until = steady_clock::now() + patience;
        for (;;) {
            auto next = reader.Next();
            if (!next) {
                return std::nullopt;
            }
            if (next.value()) {
                return std::move(*next.value());
            }
            pollfd waiting{socket, POLLIN, 0};
            const auto left = std::chrono::duration_cast<milliseconds>(until - steady_clock::now()).count();
            if (left <= 0 || poll(&waiting, 1, static_cast<int>(left)) <= 0) {
                return std::nullopt;
            }
            char bytes[4096];
            const ssize_t length = read(socket, bytes, sizeof bytes);
            if (length <= 0) {
                return std::nullopt;
            }
            reader.Feed(std::string_view(bytes, static_cast<size_t>(length)));
        }
    }
    // The keeper's unasked first word, which must say the users are open.
    void ExpectOpened() {
        auto first = Receive();
        ASSERT_TRUE(first.has_value());
        auto note = ToOpenedNote(*first);
        ASSERT_TRUE(note.ok());
        ASSERT_EQ(note.value().state, OpenedState::Open) << note.value().error.description;
    }
    // Whether the keeper ended by itself within the time.
    bool EndsWithin(milliseconds patience) {
        const auto until = steady_clock::now() + patience;
        while (steady_clock::now() < until) {
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                return true;
            }
            std::this_thread::sleep_for(milliseconds(10));
        }
        return false;
    }

    pid_t pid = -1;
    int socket = -1;
    MessageReader reader;
};

long RefusalOf(const std::optional<Message>& message) {
    if (!message || message->kind != Kind::Refused) {
        return 0;
    }
    auto refusal = ToRefusal(*message);
    return refusal ? refusal.value().error.number : -1;
}

std::string FrameOf(std::uint32_t length, std::string_view payload) {
    std::string frame(4, '\0');
    for (int byte = 0; byte < 4; ++byte) {
        frame[static_cast<size_t>(byte)] = static_cast<char>((length >> (8 * (3 - byte))) & 0xFF);
    }
    return frame.append(payload);
}

TEST(KeeperProgram, KeepsNothingItsStarterLeftIt) {
    KeeperFolder folder;
    const int extra = open((folder.folder / "password.mdb").c_str(), O_RDONLY);
    ASSERT_GE(extra, 0);
    RawKeeper keeper(folder.Program(), extra);
    close(extra);
    keeper.ExpectOpened();
    // Its descriptors: the socket, nothing on 1 and 2, and the user file it opened itself.
    std::vector<std::string> targets;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(keeper.pid) + "/fd")) {
        const int number = std::stoi(entry.path().filename().string());
        if (number > 2) {
            targets.push_back(std::filesystem::read_symlink(entry.path()).string());
        }
    }
    EXPECT_EQ(std::count(targets.begin(), targets.end(), (folder.folder / "password.mdb").string()), 1)
        << "the inherited descriptor is still open beside the keeper's own";
}

TEST(KeeperProgram, DatesAChangeByTheMachinesZoneNotItsStartersEnvironment) {
    KeeperFolder folder;
    RawKeeper keeper(folder.Program());
    keeper.ExpectOpened();
    keeper.Send(LoginRequest{"CLERK", "CLERKPW2"});
    ASSERT_TRUE(keeper.Receive().has_value());
    keeper.Send(WriteRequest{false, "CLERK", "CLARA CLERK", "FRESH1|2|a|b", "CLERKPW2"});
    auto written = keeper.Receive();
    ASSERT_TRUE(written.has_value());
    ASSERT_TRUE(ToWriteAnswer(*written).value().stored());
    const std::vector<Text> fields = FieldsOf(ReadUserFile(folder.folder / "password.mdb").at(1).passwordText);
    ASSERT_EQ(fields.size(), 4u);
    const char* ownZone = std::getenv("TZ");
    const std::string saved = ownZone != nullptr ? ownZone : "";
    unsetenv("TZ");
    tzset();
    const Text expected = NewPasswordTextAt("FRESH1", "2", std::time(nullptr));
    if (ownZone != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    }
    tzset();
    // The same hour (a second may have passed): thirteen hours off would show.
    EXPECT_EQ(fields[2].substr(0, 13), FieldsOf(expected).at(2).substr(0, 13));
}

TEST(KeeperProgram, ServesOnlyASocket) {
    KeeperFolder folder;
    for (const char* input : {"/dev/null", "password.mdb"}) {
        const std::string path = input[0] == '/' ? std::string(input) : (folder.folder / input).string();
        const pid_t pid = fork();
        if (pid == 0) {
            const int descriptor = open(path.c_str(), O_RDONLY);
            dup2(descriptor, 0);
            execl(folder.Program().c_str(), "tallowick-keeper", nullptr);
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << input;
    }
}

TEST(KeeperProgram, EndsWhenItsStarterGoes) {
    KeeperFolder folder;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const pid_t starter = fork();
    if (starter == 0) {
        // The starter keeps its end of the socket elsewhere alive, so only its own end matters.
        RawKeeper keeper(folder.Program());
        const pid_t pid = keeper.pid;
        (void)write(ends[1], &pid, sizeof pid);
        keeper.pid = -1; // not ended by the destructor: the starter simply goes
        _exit(0);
    }
    close(ends[1]);
    pid_t keeper = 0;
    ASSERT_EQ(read(ends[0], &keeper, sizeof keeper), static_cast<ssize_t>(sizeof keeper));
    close(ends[0]);
    waitpid(starter, nullptr, 0);
    bool gone = false;
    ASSERT_GT(keeper, 0);
    for (int tries = 0; tries < 500 && !gone; ++tries) {
        gone = kill(keeper, 0) != 0;
        std::this_thread::sleep_for(milliseconds(10));
    }
    EXPECT_TRUE(gone);
}

TEST(KeeperProgram, CannotBeAttachedToOrReadByItsOwnUser) {
    if (RerunAsUnprivilegedUser()) {
        return;
    }
    KeeperFolder folder;
    RawKeeper keeper(folder.Program());
    keeper.ExpectOpened();
    errno = 0;
    EXPECT_EQ(ptrace(PTRACE_ATTACH, keeper.pid, nullptr, nullptr), -1);
    EXPECT_EQ(errno, EPERM);
    const std::string mem = "/proc/" + std::to_string(keeper.pid) + "/mem";
    EXPECT_EQ(open(mem.c_str(), O_RDONLY), -1);
    EXPECT_EQ(errno, EACCES);
}

TEST(KeeperProgram, RefusesEveryRequestBeforeALoginAndChangesNothing) {
    KeeperFolder folder;
    const std::string before = folder.FileBytes();
    RawKeeper keeper(folder.Program());
    keeper.ExpectOpened();
    const Request asked[] = {
        ListRequest{},          InfoRequest{"ADMIN"},
        HoldsRequest{"ADMIN"},  WriteRequest{true, "MALLORY", "MALLORY", "EVIL1|5|2027-01-01|2099-01-01", ""},
        DeleteRequest{"ADMIN"},
    };
    for (const Request& request : asked) {
        keeper.Send(request);
        EXPECT_EQ(RefusalOf(keeper.Receive()), kLoginFirst) << "request " << request.index();
    }
    EXPECT_EQ(folder.FileBytes(), before);
}

TEST(KeeperProgram, BelowLevelFiveAndAfterAFailureOnlyWhatTheLoginAllowsIsAnswered) {
    KeeperFolder folder;
    const std::string before = folder.FileBytes();
    RawKeeper keeper(folder.Program());
    keeper.ExpectOpened();
    keeper.Send(LoginRequest{"CLERK", "CLERKPW2"});
    ASSERT_TRUE(keeper.Receive().has_value());
    keeper.Send(ListRequest{});
    std::vector<Text> listed;
    for (auto part = keeper.Receive(); part && part->kind == Kind::ListLines; part = keeper.Receive()) {
        ASSERT_TRUE(ReadListLines(*part, [&](const Text& id, const Text&) { listed.push_back(id); }));
    }
    EXPECT_EQ(listed, std::vector<Text>{"CLERK"});
    const Request forAdministrators[] = {
        InfoRequest{"ADMIN"},
        HoldsRequest{"ADMIN"},
        WriteRequest{true, "MALLORY", "MALLORY", "EVIL1|5|2027-01-01|2099-01-01", "CLERKPW2"},
        WriteRequest{false, "ADMIN", "ADA ADMIN", "EVIL1|5|2027-01-01|2099-01-01", "CLERKPW2"},
        DeleteRequest{"ADMIN"},
    };
    for (const Request& request : forAdministrators) {
        keeper.Send(request);
        EXPECT_EQ(RefusalOf(keeper.Receive()), kAdministratorsOnly) << "request " << request.index();
    }
    // A failed login ends the one before it.
    keeper.Send(LoginRequest{"ADMIN", "GUESS"});
    ASSERT_TRUE(keeper.Receive().has_value());
    keeper.Send(ListRequest{});
    EXPECT_EQ(RefusalOf(keeper.Receive()), kLoginFirst);
    EXPECT_EQ(folder.FileBytes(), before);
}

struct BadBytes {
    const char* name;
    std::string bytes;
};

class KeeperBadBytes : public ::testing::TestWithParam<BadBytes> {};

TEST_P(KeeperBadBytes, EndTheConversationAndChangeNothing) {
    KeeperFolder folder;
    const std::string before = folder.FileBytes();
    RawKeeper keeper(folder.Program());
    keeper.ExpectOpened();
    keeper.SendBytes(GetParam().bytes);
    EXPECT_FALSE(keeper.Receive().has_value());
    EXPECT_TRUE(keeper.EndsWithin(milliseconds(5000)));
    EXPECT_EQ(folder.FileBytes(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, KeeperBadBytes,
    ::testing::Values(BadBytes{"LongerThanAnyMessage", FrameOf(kMostPayloadBytes + 1, "")},
                      BadBytes{"EmptyPayload", FrameOf(0, "")}, BadBytes{"UnknownKind", FrameOf(1, "\x63")},
                      BadBytes{"AnAnswerAsARequest", FrameOf(1, "\x24")},
                      BadBytes{"FieldPastTheEnd", FrameOf(6, std::string("\x0a\x00\x00\x00\x09X", 6))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeeperProgram, AFourthLoginInOneSessionIsNeverAnswered) {
    KeeperFolder folder;
    RawKeeper keeper(folder.Program());
    keeper.ExpectOpened();
    for (int failure = 1; failure <= 3; ++failure) {
        const auto start = steady_clock::now();
        keeper.Send(LoginRequest{"ADMIN", "GUESS" + std::to_string(failure)});
        auto answer = keeper.Receive();
        ASSERT_TRUE(answer.has_value()) << "failure " << failure;
        EXPECT_GE(steady_clock::now() - start, kFailedLoginDelay) << "failure " << failure;
        auto reply = ToReadReply(*answer);
        ASSERT_TRUE(reply.ok());
        EXPECT_EQ(reply.value().state.CurrentPassword, "");
    }
    // Even the right password: the session is over, and the keeper may be gone before it is sent.
    const std::string fourth = EncodeMessage(ToMessage(Request{LoginRequest{"ADMIN", "SECRET1"}}));
    (void)send(keeper.socket, fourth.data(), fourth.size(), MSG_NOSIGNAL);
    EXPECT_FALSE(keeper.Receive().has_value());
}

TEST(KeeperProgram, AKeeperKilledDuringItsWaitHoldsBackTheNextOne) {
    KeeperFolder folder;
    const auto start = steady_clock::now();
    {
        RawKeeper guesser(folder.Program());
        guesser.ExpectOpened();
        guesser.Send(LoginRequest{"ADMIN", "GUESS1"});
        // Given up on as soon as the answer is slower than a success.
        EXPECT_FALSE(guesser.Receive(milliseconds(100)).has_value());
    }
    RawKeeper next(folder.Program());
    next.ExpectOpened();
    next.Send(LoginRequest{"ADMIN", "SECRET1"});
    auto answer = next.Receive();
    ASSERT_TRUE(answer.has_value());
    EXPECT_GE(steady_clock::now() - start, kFailedLoginDelay);
    auto reply = ToReadReply(*answer);
    ASSERT_TRUE(reply.ok());
    EXPECT_EQ(reply.value().state.CurrentPassword, "SECRET1");
}

} // namespace
} // namespace tallowick::testing
