// The program's side of the keeper: whether it needs one, starting it as its child over a
// socket pair, and the record procedures' steps sent to it and answered.
#pragma once

#include "app/Main.h"
#include "keeper/KeeperProtocol.h"
#include "records/UserRecordAccess.h"

#include <filesystem>
#include <memory>

#include <sys/types.h>

namespace tallowick::keeper {

inline constexpr const char* kKeeperFileName = "tallowick-keeper";

// The keeper went away or said something that does not read: every request fails with it.
inline constexpr long kKeeperGone = 3044;

// True when a keeper stands beside the program and this process may not read the settings or
// may not read and write the user file itself (the package's case for a user outside the
// group). Where the program can open the users itself, it works without a keeper.
bool NeedsKeeper(const std::filesystem::path& programFolder);

// The record procedures through a running keeper.
class KeeperConnection final : public UserRecordAccess {
public:
    // Starts the keeper of `programFolder` with a cleared environment and no descriptor but
    // its end of the socket pair. The keeper ends with the thread that starts it, so the
    // program starts it on its main thread.
    static Outcome<std::shared_ptr<KeeperConnection>> Spawn(const std::filesystem::path& programFolder);
    // Reads the keeper's first word, which says whether it could open the users (opened()).
    Status ReadOpened();
    // Both.
    static Outcome<std::shared_ptr<KeeperConnection>> Start(const std::filesystem::path& programFolder);

    ~KeeperConnection() override;

    const OpenedNote& opened() const { return opened_; }
    pid_t pid() const { return keeper_; }

    ReadAnswer ReadForLogin(CurrentUserState& state, const Text& typedPassword) override;
    ReadAnswer ReadInfo(CurrentUserState& state, Text& UserInfo) override;
    WriteAnswer Write(const CurrentUserState& state, bool IsNewUser, const Text& userID, const Text& userName,
                      Text& RecordText) override;
    DeleteAnswer Delete(const Text& userID) override;
    Outcome<bool> Holds(const Text& userID) override;
    std::optional<Error> ListUsers(const std::function<void(long)>& expected, const LineSink& line) override;

private:
    KeeperConnection(int socket, pid_t keeper) : socket_(socket), keeper_(keeper) {}
    Status Send(const Request& request);
    Outcome<Message> Receive();
    // The answer to a request, or the error that stands for it (a refusal, the keeper gone).
    Outcome<Message> Ask(const Request& request);

    int socket_;
    pid_t keeper_;
    MessageReader reader_;
    OpenedNote opened_;
    std::optional<Error> gone_;
};

// What the program reads before its first window through the keeper it spawned: the settings
// it may know (the support number) and the users, or the settings' or the keeper's failure.
StartReads ReadThroughKeeper(const Outcome<std::shared_ptr<KeeperConnection>>& spawned);

} // namespace tallowick::keeper
