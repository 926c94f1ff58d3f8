// The program's side of the keeper.
#include "keeper/KeeperClient.h"

#include "app/Users.h"
#include "text/SecretMemory.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tallowick::keeper {
namespace {

// Turns each record operation into a request to a child process over a socket pair, and the
// child's answer back into the result the caller expects. Spawn starts the child, and ReadOpened
// must take its first message before any request is made, or that message would be read as an
// answer. Most operations then go through Ask, which pairs one request with one answer; ListUsers
// reads a run of messages itself. A failed send or receive is kept in gone_, and from then on Send
// and Receive return that error without touching the socket.
Error Fault(const std::string& what) {
    return Error{kKeeperGone, "The keeper of the user file " + what + "; the records cannot be reached."};
}

// Only a refusal by permission counts. A missing file gives ENOENT and so false, which keeps
// NeedsKeeper from choosing a keeper for a file that is not there.
bool RefusedByPermission(const std::filesystem::path& file, int mode) {
    return access(file.c_str(), mode) != 0 && errno == EACCES;
}

void WipeMessage(Message& message) {
    for (Text& field : message.fields) {
        Wipe(field);
    }
}

} // namespace

bool NeedsKeeper(const std::filesystem::path& programFolder) {
    if (access((programFolder / kKeeperFileName).c_str(), X_OK) != 0) {
        return false;
    }
    const std::filesystem::path userFile = programFolder / kUserFileName;
    // The settings need only be readable, but the user file must be writable too: readable
    // settings beside a user file this user may only read still call for a keeper.
    return RefusedByPermission(SettingsFileBeside(userFile), R_OK) || RefusedByPermission(userFile, R_OK | W_OK);
}

Outcome<std::shared_ptr<KeeperConnection>> KeeperConnection::Start(const std::filesystem::path& programFolder) {
    auto spawned = Spawn(programFolder);
    if (!spawned) {
        return spawned;
    }
    // On failure the only reference to the connection goes with this return, so its destructor
    // closes the socket and reaps the child.
    if (auto opened = spawned.value()->ReadOpened(); !opened) {
        return opened.error();
    }
    return spawned;
}

Outcome<std::shared_ptr<KeeperConnection>> KeeperConnection::Spawn(const std::filesystem::path& programFolder) {
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return Fault(std::string("could not be started: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its end of the pair as descriptor 0, nothing on 1 and 2, and no other descriptor.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // The actions run in the order they were added, so this must follow the dup2: closing from 3
    // upwards first could take away the socket end before it became descriptor 0.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    const std::string program = (programFolder / kKeeperFileName).string();
    // The keeper exits unless its argument count is exactly 1, so nothing may be added after the
    // name.
    char* const arguments[] = {const_cast<char*>(kKeeperFileName), nullptr};
    char* const environment[] = {nullptr};
    pid_t keeper = 0;
    const int spawned = posix_spawn(&keeper, program.c_str(), &actions, nullptr, arguments, environment);
    posix_spawn_file_actions_destroy(&actions);
    // If the program kept this end open, it would hold both sides of the pair and never see the
    // end of the stream when the keeper exits.
    close(ends[1]);
    if (spawned != 0) {
        close(ends[0]);
        // posix_spawn returns the error number itself and need not set errno, unlike socketpair
        // above.
        return Fault(std::string("could not be started: ") + std::strerror(spawned));
    }
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<KeeperConnection>(new KeeperConnection(ends[0], keeper));
}

// Success means only that the note was read; its state can still say that the settings or the
// users are unusable. Call it once per connection, because the keeper sends the note once.
Status KeeperConnection::ReadOpened() {
    auto first = Receive();
    if (!first) {
        return first.error();
    }
    auto note = ToOpenedNote(first.value());
    if (!note) {
        gone_ = Fault("answered in a way that does not read");
        return *gone_;
    }
    opened_ = std::move(note).value();
    return {};
}

KeeperConnection::~KeeperConnection() {
    // Closing comes before the wait, since the end of the stream is what makes an idle keeper
    // leave its request loop.
    close(socket_);
    if (keeper_ > 0) {
        // The socket's end tells the keeper to go; a keeper stuck in a step is ended.
        int status = 0;
        // 100 tries with 10 ms between them give the keeper about one second to leave by itself.
        for (int tries = 0; tries < 100; ++tries) {
            // Zero means the child is still running. Its pid means it has been reaped, and -1 that
            // there is nothing to wait for, so both end the wait.
            if (waitpid(keeper_, &status, WNOHANG) != 0) {
                return;
            }
            usleep(10'000);
        }
        kill(keeper_, SIGKILL);
        // SIGKILL cannot be ignored, so this blocking wait ends, and it leaves no zombie behind.
        waitpid(keeper_, &status, 0);
    }
}

Status KeeperConnection::Send(const Request& request) {
    if (gone_) {
        return *gone_;
    }
    Message message = ToMessage(request);
    const bool sent = SendMessage(socket_, message);
    // Wiped before the result is checked, so that a failed send leaves no password in the message
    // either.
    WipeMessage(message);
    if (!sent) {
        gone_ = Fault("has ended");
        return *gone_;
    }
    return {};
}

Outcome<Message> KeeperConnection::Receive() {
    if (gone_) {
        return *gone_;
    }
    auto next = ReceiveMessage(socket_, reader_);
    if (!next) {
        gone_ = Fault(next.error() == ReceiveFailure::Closed ? "has ended" : "answered in a way that does not read");
        return *gone_;
    }
    return std::move(next).value();
}

Outcome<Message> KeeperConnection::Ask(const Request& request) {
    if (auto sent = Send(request); !sent) {
        return sent.error();
    }
    auto answer = Receive();
    // A refusal becomes the error of this request alone. It does not set gone_, so the next
    // request is still sent.
    if (answer && answer.value().kind == Kind::Refused) {
        auto refusal = ToRefusal(answer.value());
        return refusal ? refusal.value().error : Fault("answered in a way that does not read");
    }
    return answer;
}

ReadAnswer KeeperConnection::ReadForLogin(CurrentUserState& state, const Text& typedPassword) {
    auto answer = Ask(LoginRequest{state.CurrentUserID, typedPassword});
    if (!answer) {
        return ReadAnswer{ReadCase::StoreFailed, {answer.error()}};
    }
    auto reply = ToReadReply(answer.value());
    // Done before the reply is checked, so the raw answer is wiped whether or not it could be
    // read.
    WipeMessage(answer.value());
    if (!reply) {
        return ReadAnswer{ReadCase::StoreFailed, {reply.error()}};
    }
    // What the steps would have left in the state; the password only when the typed one matched.
    Wipe(state.CurrentPassword);
    state = std::move(reply.value().state);
    return std::move(reply.value().answer);
}

// UserInfo goes out as the question and comes back as the keeper's answer. When the request fails
// or the reply does not read, it and the state stay as they were.
ReadAnswer KeeperConnection::ReadInfo(CurrentUserState& state, Text& UserInfo) {
    auto answer = Ask(InfoRequest{UserInfo});
    if (!answer) {
        return ReadAnswer{ReadCase::StoreFailed, {answer.error()}};
    }
    auto reply = ToReadReply(answer.value());
    if (!reply) {
        return ReadAnswer{ReadCase::StoreFailed, {reply.error()}};
    }
    UserInfo = std::move(reply.value().userInfo);
    // An empty table leaves its mark in the state in either mode.
    if (reply.value().answer.met == ReadCase::EmptyTable) {
        state.CurrentUserID = kEmptyTableMark;
        state.CurrentPassword = kEmptyTableMark;
    }
    return std::move(reply.value().answer);
}

WriteAnswer KeeperConnection::Write(const CurrentUserState& state, bool IsNewUser, const Text& userID,
                                    const Text& userName, Text& RecordText) {
    // The request holds its own copies of both passwords, so they are wiped separately from
    // RecordText. All of this happens even when the write failed, so a caller that tries again
    // must build RecordText anew.
    WriteRequest request{IsNewUser, userID, userName, RecordText, state.CurrentPassword};
    auto answer = Ask(request);
    Wipe(request.passwordText);
    Wipe(request.currentPassword);
    // The keeper keeps the cipher text; the text in the clear is not needed any more.
    Wipe(RecordText);
    if (!answer) {
        return WriteAnswer{WriteCase::Failed, answer.error()};
    }
    auto written = ToWriteAnswer(answer.value());
    return written ? written.value() : WriteAnswer{WriteCase::Failed, written.error()};
}

DeleteAnswer KeeperConnection::Delete(const Text& userID) {
    auto answer = Ask(DeleteRequest{userID});
    if (!answer) {
        return DeleteAnswer{DeleteCase::Failed, answer.error()};
    }
    auto deleted = ToDeleteAnswer(answer.value());
    return deleted ? deleted.value() : DeleteAnswer{DeleteCase::Failed, deleted.error()};
}

// A failure can come from the connection, from a reply that does not read or from the keeper's own
// lookup, and each is returned as an error. False therefore means that the lookup ran and did not
// find the user.
Outcome<bool> KeeperConnection::Holds(const Text& userID) {
    auto answer = Ask(HoldsRequest{userID});
    if (!answer) {
        return answer.error();
    }
    auto held = ToHeldReply(answer.value());
    if (!held) {
        return held.error();
    }
    if (held.value().error) {
        return *held.value().error;
    }
    return held.value().holds;
}

// Lines reach the sink as each message arrives, so an error can follow lines already delivered.
// Two ListLines messages and a ListEnd without an error give the sink both batches and return an
// empty optional. The expected count is never reported here.
std::optional<Error> KeeperConnection::ListUsers(const std::function<void(long)>& /*expected*/, const LineSink& line) {
    if (auto sent = Send(ListRequest{}); !sent) {
        return sent.error();
    }
    for (;;) {
        auto part = Receive();
        if (!part) {
            return part.error();
        }
        switch (part.value().kind) {
        case Kind::ListLines:
            if (auto read = ReadListLines(part.value(), line); !read) {
                // The rest of the list may still be on its way, and a later request would take it
                // for its own answer, so the connection is given up.
                gone_ = Fault("answered in a way that does not read");
                return *gone_;
            }
            break;
        case Kind::ListEnd: {
            auto end = ToListEndReply(part.value());
            if (!end) {
                return end.error();
            }
            return end.value().error;
        }
        case Kind::Refused: {
            auto refusal = ToRefusal(part.value());
            return refusal ? refusal.value().error : Fault("answered in a way that does not read");
        }
        default:
            gone_ = Fault("answered in a way that does not read");
            return *gone_;
        }
    }
}

// Reads the opening note itself, so it must be given a connection from Spawn. One from Start has
// already used up the note, and this would wait for a second.
StartReads ReadThroughKeeper(const Outcome<std::shared_ptr<KeeperConnection>>& spawned) {
    StartReads reads;
    if (!spawned) {
        reads.settings = spawned.error();
        return reads;
    }
    if (auto opened = spawned.value()->ReadOpened(); !opened) {
        reads.settings = opened.error();
        return reads;
    }
    const OpenedNote& note = spawned.value()->opened();
    if (note.state == OpenedState::SettingsUnusable) {
        reads.settings = note.error;
        return reads;
    }
    // The program knows only what its boxes need: the key phrase stays with the keeper.
    Settings settings;
    settings.KeyPhrase.clear();
    settings.SupportPhone = note.supportPhone;
    reads.settings = settings;
    // The settings are already filled in at this point, so the support number is available even
    // when the users could not be opened.
    if (note.state == OpenedState::UsersUnusable) {
        reads.users.records = note.error;
        return reads;
    }
    // Shares ownership, so the keeper keeps running until the last holder lets go. On the earlier
    // returns the connection lives only as long as the caller's own reference.
    reads.users.keeper = spawned.value();
    return reads;
}

} // namespace tallowick::keeper
