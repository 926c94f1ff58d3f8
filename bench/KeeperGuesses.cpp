// The guesses per second a user gains by starting many keepers at once: N keepers, each over
// its own socket pair, asked Login with a wrong password again and again; in the second run
// the client also kills any keeper whose answer is slower than a success and starts another.
// The comparisons are counted in the wait file, where each is recorded before it is made, so a
// keeper killed after its record counts as the guess it was.
//   tallowick-bench-keeper-guesses --keeper=PATH --folder=DIR [--keepers=20] [--seconds=30]
//       [--user=ID] [--password=RIGHT] [--kill-after-ms=50]
// --folder is the folder of the user file the keeper opens (its wait file is there). Five
// successful logins are timed first, with --password or the one the file holds for the user
// (BENCHADMIN unless --user), and the slowest is the kill threshold; --kill-after-ms sets it
// instead, and 50 ms is taken when no success could be timed.
#include "bench/BenchSupport.h"
#include "keeper/KeeperProtocol.h"
#include "keeper/LoginWait.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace tallowick;
using namespace tallowick::keeper;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How often the wait file is looked at: far more often than one record per delay.
constexpr int kTickMilliseconds = 5;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "tallowick-bench-keeper-guesses: %s\n", what.c_str());
    std::exit(1);
}

// One keeper as the desktop program starts it: its end of a socket pair on descriptor 0, an
// empty environment.
struct Keeper {
    pid_t pid = -1;
    int socket = -1;
    std::unique_ptr<MessageReader> reader;
    bool opened = false; // its first word has come
    bool asking = false; // a Login is out, unanswered
    Clock::time_point askedAt;
    int answered = 0; // failed logins answered in this session
};

void Start(Keeper& keeper, const std::string& program) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        Fail(std::string("socketpair: ") + std::strerror(errno));
    }
    const pid_t pid = fork();
    if (pid < 0) {
        Fail(std::string("fork: ") + std::strerror(errno));
    }
    if (pid == 0) {
        if (dup2(ends[1], 0) != 0) {
            _exit(127);
        }
        char* const arguments[] = {const_cast<char*>(program.c_str()), nullptr};
        char* const environment[] = {nullptr};
        execve(program.c_str(), arguments, environment);
        _exit(127);
    }
    close(ends[1]);
    keeper = Keeper{};
    keeper.pid = pid;
    keeper.socket = ends[0];
    keeper.reader = std::make_unique<MessageReader>();
}

void Stop(Keeper& keeper) {
    if (keeper.pid > 0) {
        kill(keeper.pid, SIGKILL);
        waitpid(keeper.pid, nullptr, 0);
    }
    if (keeper.socket >= 0) {
        close(keeper.socket);
    }
    keeper = Keeper{};
}

void Ask(Keeper& keeper, const Text& userID, const Text& password) {
    const std::string frame = EncodeMessage(ToMessage(Request{LoginRequest{userID, password}}));
    for (std::size_t at = 0; at < frame.size();) {
        const ssize_t put = send(keeper.socket, frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return; // it ended; its end of the stream says so next
        }
        at += static_cast<std::size_t>(put);
    }
    keeper.asking = true;
    keeper.askedAt = Clock::now();
}

// The messages the keeper sent since the last call; false once its stream has ended.
bool Receive(Keeper& keeper, std::vector<Message>& messages) {
    char bytes[64 * 1024];
    const ssize_t got = read(keeper.socket, bytes, sizeof bytes);
    if (got < 0 && errno == EINTR) {
        return true;
    }
    if (got <= 0) {
        return false;
    }
    keeper.reader->Feed(std::string_view(bytes, static_cast<std::size_t>(got)));
    for (;;) {
        auto next = keeper.reader->Next();
        if (!next) {
            Fail("a keeper's message does not read: " + next.error().description);
        }
        if (!next.value()) {
            return true;
        }
        messages.push_back(std::move(*next.value()));
    }
}

void CheckOpened(const Message& message) {
    auto note = ToOpenedNote(message);
    if (!note) {
        Fail("the keeper's first word is not its opening: " + note.error().description);
    }
    if (note->state != OpenedState::Open) {
        Fail("the keeper could not open the users: " + note->error.description);
    }
}

// The wait file's moment, or nothing when it holds none.
std::optional<std::int64_t> RecordedMoment(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::int64_t moment = 0;
    const auto [end, fault] = std::from_chars(content.data(), content.data() + content.size(), moment);
    if (fault != std::errc() || moment == 0) {
        return std::nullopt;
    }
    return moment;
}

// A success waits for a failure's pending record too: it is timed once that has passed.
void AwaitPendingMoment(const std::filesystem::path& waitFile) {
    const auto moment = RecordedMoment(waitFile);
    if (moment) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const auto left = milliseconds(*moment) - std::chrono::duration_cast<milliseconds>(now);
        std::this_thread::sleep_for(std::clamp(left, milliseconds(0), kFailedLoginDelay) + milliseconds(10));
    }
}

// The time from a right password's Login to its answer, on a keeper started for it.
milliseconds TimeSuccess(const std::string& program, const Text& userID, const Text& password) {
    Keeper keeper;
    Start(keeper, program);
    std::vector<Message> messages;
    std::optional<Clock::duration> took;
    while (!took) {
        pollfd wanted{keeper.socket, POLLIN, 0};
        if (poll(&wanted, 1, 60000) != 1) {
            Fail("no answer from the keeper within a minute");
        }
        if (!Receive(keeper, messages)) {
            Fail("the keeper ended before it answered a login");
        }
        for (const Message& message : messages) {
            if (!keeper.opened) {
                CheckOpened(message);
                keeper.opened = true;
                Ask(keeper, userID, password);
            } else {
                took = Clock::now() - keeper.askedAt;
                // A match carries the typed password back in the state; anything else was no success.
                auto reply = ToReadReply(message);
                if (!reply || !reply->answer.found() || reply->state.CurrentPassword != password) {
                    Fail("the login to be timed as a success did not match");
                }
            }
        }
        messages.clear();
    }
    Stop(keeper);
    return std::chrono::ceil<milliseconds>(*took);
}

// The user's password as the file holds it, read here directly (a generated file's
// administrator has a random one); empty when the file cannot be read so.
Text StoredPassword(const std::filesystem::path& userFile, const Text& userID) {
    try {
        tallowick::bench::OpenedModule opened(userFile);
        tallowick::bench::LogIn(opened, userID);
        return opened.module.CurrentPassword;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "no success timed (%s)\n", error.what());
        return Text();
    }
}

struct Counts {
    int records = 0; // comparisons: moments recorded in the wait file
    int answers = 0;
    int kills = 0; // keepers killed while their Login was out
    int starts = 0;
};

// Runs the keepers for the given time; with killAfter, a keeper whose answer is slower is
// killed and another started in its place.
Counts Attack(const std::string& program, const std::filesystem::path& waitFile, int count, milliseconds length,
              std::optional<milliseconds> killAfter, const Text& userID) {
    std::vector<Keeper> keepers(static_cast<std::size_t>(count));
    Counts counts;
    int guess = 0;
    auto wrongPassword = [&] { return "WRONG-GUESS-" + std::to_string(++guess); };
    for (Keeper& keeper : keepers) {
        Start(keeper, program);
        ++counts.starts;
    }
    const auto start = Clock::now();
    const auto end = start + length;
    std::optional<std::int64_t> lastMoment = RecordedMoment(waitFile);
    std::vector<pollfd> wanted(keepers.size());
    std::vector<Message> messages;
    while (Clock::now() < end) {
        for (std::size_t i = 0; i < keepers.size(); ++i) {
            wanted[i] = pollfd{keepers[i].socket, POLLIN, 0};
        }
        if (poll(wanted.data(), wanted.size(), kTickMilliseconds) < 0 && errno != EINTR) {
            Fail(std::string("poll: ") + std::strerror(errno));
        }
        const auto now = Clock::now();
        for (std::size_t i = 0; i < keepers.size(); ++i) {
            Keeper& keeper = keepers[i];
            bool ended = false;
            if (wanted[i].revents != 0) {
                messages.clear();
                ended = !Receive(keeper, messages);
                for (const Message& message : messages) {
                    if (!keeper.opened) {
                        CheckOpened(message);
                        keeper.opened = true;
                    } else if (keeper.asking) {
                        keeper.asking = false;
                        ++keeper.answered;
                        if (now < end) {
                            ++counts.answers;
                        }
                    }
                }
            }
            if (!ended && keeper.asking && killAfter && now - keeper.askedAt > *killAfter) {
                ++counts.kills;
                ended = true;
            }
            // The third failure ends a session: a fresh keeper goes on.
            if (!ended && !keeper.asking && keeper.answered == 3) {
                ended = true;
            }
            if (ended && !keeper.opened) {
                int status = 0;
                waitpid(keeper.pid, &status, 0);
                keeper.pid = -1;
                Fail("a keeper ended before its first word (wait status " + std::to_string(status) + ")");
            }
            if (ended) {
                Stop(keeper);
                Start(keeper, program);
                ++counts.starts;
            } else if (keeper.opened && !keeper.asking) {
                Ask(keeper, userID, wrongPassword());
            }
        }
        const auto moment = RecordedMoment(waitFile);
        if (moment && moment != lastMoment) {
            ++counts.records;
        }
        lastMoment = moment;
    }
    for (Keeper& keeper : keepers) {
        Stop(keeper);
    }
    if (!std::filesystem::exists(waitFile)) {
        Fail("no wait file at " + waitFile.string() + ": the comparisons cannot be counted");
    }
    return counts;
}

double PerSecond(int count, milliseconds length) {
    return count / std::chrono::duration<double>(length).count();
}

} // namespace

int main(int argc, char** argv) {
    using tallowick::bench::Argument;
    const std::string program = Argument(argc, argv, "keeper", "");
    const std::filesystem::path folder = Argument(argc, argv, "folder", "");
    if (program.empty() || folder.empty()) {
        Fail("usage: tallowick-bench-keeper-guesses --keeper=PATH --folder=DIR [--keepers=20] [--seconds=30] "
             "[--user=ID] [--password=RIGHT | --kill-after-ms=MS]");
    }
    const int count = std::stoi(Argument(argc, argv, "keepers", "20"));
    const milliseconds length(static_cast<long>(std::stod(Argument(argc, argv, "seconds", "30")) * 1000));
    const Text userID = Argument(argc, argv, "user", tallowick::bench::kAdminID);
    const Text password = Argument(argc, argv, "password", "");
    std::signal(SIGPIPE, SIG_IGN);

    milliseconds killAfter(std::stol(Argument(argc, argv, "kill-after-ms", "50")));
    Text rightPassword = password;
    if (rightPassword.empty() && Argument(argc, argv, "kill-after-ms", "").empty()) {
        rightPassword = StoredPassword(folder / kUserFileName, userID);
    }
    if (!rightPassword.empty()) {
        AwaitPendingMoment(folder / kLoginWaitFileName);
        milliseconds slowest{0};
        for (int i = 0; i < 5; ++i) {
            slowest = std::max(slowest, TimeSuccess(program, userID, rightPassword));
        }
        killAfter = slowest;
        std::fprintf(stderr, "the slowest of five successes: %lld ms\n", static_cast<long long>(slowest.count()));
    }

    const auto waitFile = folder / kLoginWaitFileName;
    const Counts patient = Attack(program, waitFile, count, length, std::nullopt, userID);
    const Counts killing = Attack(program, waitFile, count, length, killAfter, userID);
    for (const auto& [name, counts] : {std::pair{"waiting", patient}, std::pair{"killing", killing}}) {
        std::fprintf(stderr, "%s: %d comparisons recorded, %d answers, %d keepers killed, %d started in %.1f s\n", name,
                     counts.records, counts.answers, counts.kills, counts.starts,
                     std::chrono::duration<double>(length).count());
    }
    std::printf("value keeper_guesses_per_second_%d %.3f\n", count, PerSecond(patient.records, length));
    std::printf("value keeper_guesses_per_second_%d_killing %.3f\n", count, PerSecond(killing.records, length));
    return 0;
}
