// tallowick-keeper: installed set-group-ID beside the program, it alone opens the user file and
// the settings, and answers the requests of the program that started it over the socket on its
// descriptor 0. It runs under the user's own ID with the group's rights added, so it trusts
// nothing it inherits: the environment, the descriptors, the signal state and the limits on
// core dumps are its own before it opens anything.
#include "app/Users.h"
#include "keeper/KeeperProtocol.h"
#include "keeper/KeeperSession.h"
#include "keeper/LoginWait.h"
#include "text/SecretMemory.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tallowick::keeper {
namespace {

// The descriptors past the standard three, the environment, the signal state: none of the
// caller's. Standard output and error go nowhere; the socket is descriptor 0.
void TakeNothingInherited() {
    (void)syscall(SYS_close_range, 3U, ~0U, 0U);
    const int nowhere = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (nowhere >= 0) {
        (void)dup2(nowhere, 1);
        (void)dup2(nowhere, 2);
        if (nowhere > 2) {
            (void)close(nowhere);
        }
    }
    (void)clearenv();
    sigset_t none;
    sigemptyset(&none);
    (void)sigprocmask(SIG_SETMASK, &none, nullptr);
    for (int signal = 1; signal < NSIG; ++signal) {
        if (signal != SIGKILL && signal != SIGSTOP) {
            (void)std::signal(signal, SIG_DFL);
        }
    }
    // A program that went away is told by a failed write, not by a signal that ends the keeper
    // in the middle of a step.
    (void)std::signal(SIGPIPE, SIG_IGN);
    // The user file's journal and the wait file are the group's, never the world's.
    (void)umask(007);
}

// The tests' build of the keeper waits less after a failure; the installed one never does.
#ifdef TALLOWICK_KEEPER_FAILURE_DELAY_MS
constexpr std::chrono::milliseconds kFailureDelay{TALLOWICK_KEEPER_FAILURE_DELAY_MS};
#else
constexpr std::chrono::milliseconds kFailureDelay = kFailedLoginDelay;
#endif

bool IsStreamSocket(int descriptor) {
    struct stat status {};
    if (fstat(descriptor, &status) != 0 || !S_ISSOCK(status.st_mode)) {
        return false;
    }
    int type = 0;
    socklen_t length = sizeof type;
    return getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_STREAM;
}

// Where the user file and the settings lie: the folder compiled in for an installed keeper, so
// that a link to it elsewhere cannot be pointed at other settings; else the keeper's own.
std::filesystem::path KeeperFolder() {
#ifdef TALLOWICK_KEEPER_FOLDER
    if (std::string_view(TALLOWICK_KEEPER_FOLDER) != "") {
        return TALLOWICK_KEEPER_FOLDER;
    }
#endif
    std::error_code failed;
    return std::filesystem::read_symlink("/proc/self/exe", failed).parent_path();
}

// The wait file lies in the folder of the user file itself, where the link beside the program
// points (the group's writable folder, in the package).
std::filesystem::path LoginWaitFileFor(const std::filesystem::path& userFile) {
    std::error_code failed;
    std::filesystem::path file = userFile;
    for (int hops = 0; hops < 8 && std::filesystem::is_symlink(file, failed); ++hops) {
        const auto target = std::filesystem::read_symlink(file, failed);
        if (failed) {
            break;
        }
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return file.parent_path() / kLoginWaitFileName;
}

bool Send(const Message& message) {
    return SendMessage(0, message);
}

// The users as the program would open them beside itself; what went wrong, for its boxes.
OpenedNote OpenTheUsers(Users& users) {
    OpenedNote note;
    const UsersRequest request{KeeperFolder(), {}, {}};
    if (const UsersStep failed = LocateUsers(request, users)) {
        note.state = OpenedState::SettingsUnusable;
        note.error = failed->error;
        return note;
    }
    note.supportPhone = users.settings.SupportPhone;
    if (const UsersStep failed = OpenUsers(users)) {
        note.state = OpenedState::UsersUnusable;
        note.error = failed->error;
    }
    return note;
}

// Requests one at a time until the program goes, a message does not read, or the session ends.
void Serve(KeeperSession& session) {
    MessageReader reader;
    for (;;) {
        auto next = ReceiveMessage(0, reader);
        if (!next) {
            return;
        }
        auto request = ToRequest(next.value());
        for (Text& field : next.value().fields) {
            Wipe(field);
        }
        if (!request || !session.Answer(request.value(), Send)) {
            return;
        }
    }
}

} // namespace
} // namespace tallowick::keeper

int main(int argc, char* argv[]) {
    (void)argv;
    using namespace tallowick;
    using namespace tallowick::keeper;
    const pid_t parent = getppid();
    DisableCoreDumps();
    TakeNothingInherited();
    // It ends with the program that started it.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) {
        return 1;
    }
    if (argc != 1 || !IsStreamSocket(0)) {
        return 2;
    }
    Users users;
    const OpenedNote note = OpenTheUsers(users);
    if (!Send(ToMessage(note)) || note.state != OpenedState::Open) {
        return 0;
    }
    // Set-group-ID, it runs under its user's ID: a wait file it made would be that user's.
    const WaitFileOrigin origin =
        getegid() != getgid() ? WaitFileOrigin::InstalledByRoot : WaitFileOrigin::MadeWhenMissing;
    KeeperSession session(*users.records, users.settings.KeyPhrase,
                          SessionRules{LoginWaitFileFor(users.file), kFailureDelay, origin});
    Serve(session);
    return 0;
}
