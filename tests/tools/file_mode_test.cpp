// Who may read a user file the tool creates: the owner alone, or the folder's group in a folder
// shared through a group, whatever the umask; SQLite's journal alike; an existing file's mode
// is never changed.
#include "AdminRunner.h"

#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include "store/SqliteStore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace tallowick::testing {
namespace {

namespace fs = std::filesystem;

const std::string kLegacy = std::string(TALLOWICK_TEST_DATA) + "/password-jet4.mdb";
constexpr const char* kEntries = "System Admin\nADMIN\nLantern9\nLantern9\n";

struct stat StatOf(const fs::path& path) {
    struct stat state {};
    EXPECT_EQ(::stat(path.c_str(), &state), 0) << path;
    return state;
}

mode_t ModeOf(const fs::path& path) {
    return StatOf(path).st_mode & 07777;
}

// The umask of this process (and so of the tool it starts) for the scope.
class Umask {
public:
    explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
    ~Umask() { ::umask(saved_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t saved_;
};

// A group that is not this process's own, which the folder is given; root may give any.
gid_t OtherGroup() {
    return ::getegid() == 0 ? 4242 : 0;
}

TEST(FileMode, ANewUserFileIsTheOwnersAloneOrItsSharedFoldersGroups) {
    const struct {
        const char* what;
        std::vector<std::string> command; // the file's path follows "--file"
        std::string input;
        bool sharedFolder;
        mode_t umask;
        mode_t mode;
    } cases[] = {
        {"init under umask 022", {"init"}, kEntries, false, 022, 0600},
        {"init under umask 0", {"init"}, kEntries, false, 0, 0600},
        {"import that creates its target", {"import", kLegacy}, "", false, 022, 0600},
        {"init in a folder of another group", {"init"}, kEntries, true, 022, 0660},
        {"init in such a folder under umask 077", {"init"}, kEntries, true, 077, 0660},
        {"import into such a folder", {"import", kLegacy}, "", true, 0, 0660},
    };
    for (const auto& c : cases) {
        if (c.sharedFolder && ::geteuid() != 0) {
            continue; // an unprivileged test cannot give its folder another group
        }
        TempFolder folder;
        if (c.sharedFolder) {
            ASSERT_EQ(::chown(folder.path().c_str(), static_cast<uid_t>(-1), OtherGroup()), 0) << c.what;
        }
        const fs::path file = folder / "password.mdb";
        std::vector<std::string> arguments = {c.command[0], "--file", file.string()};
        arguments.insert(arguments.end(), c.command.begin() + 1, c.command.end());
        RunResult run;
        {
            Umask mask(c.umask);
            run = RunAdmin(arguments, c.input);
        }
        ASSERT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
        EXPECT_EQ(ModeOf(file), c.mode) << c.what;
        EXPECT_EQ(StatOf(file).st_gid, c.sharedFolder ? OtherGroup() : ::getegid()) << c.what;
    }
}

TEST(FileMode, AnExistingFileKeepsItsMode) {
    TempFolder folder;
    const fs::path file = folder / "password.mdb";
    WriteUserFile(file, {{"ADMIN", "SYSTEM ADMIN", ValidPasswordText("LANTERN9", "5")}});
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    Umask mask(0);
    EXPECT_EQ(RunAdmin({"import", "--file", file.string(), kLegacy}).exitCode, 0);
    EXPECT_EQ(RunAdmin({"passwd", "--file", file.string(), "ADMIN"}, "Harbour2\nHarbour2\n").exitCode, 0);
    EXPECT_EQ(ModeOf(file), 0640u);
}

// SQLite makes the journal of a change with the mode of the file itself, not the umask's.
TEST(FileMode, TheJournalOfAChangeHasTheFilesMode) {
    for (const mode_t mode : {mode_t{0600}, mode_t{0660}}) {
        TempFolder folder;
        const fs::path file = folder / "password.mdb";
        WriteUserFile(file, {{"ADMIN", "SYSTEM ADMIN", ValidPasswordText("LANTERN9", "5")}});
        ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        Umask mask(0);
        // The program's own connection, a change under way.
        auto database = OpenDatabase(file);
        ASSERT_TRUE(database);
        TransactionGuard transaction(*database.value());
        ASSERT_TRUE(transaction.Begin());
        ASSERT_TRUE(database.value()->Execute("UPDATE Passwords SET UserName = 'X'"));
        const fs::path journal = file.string() + "-journal";
        ASSERT_TRUE(fs::exists(journal));
        EXPECT_EQ(ModeOf(journal), mode);
    }
}

} // namespace
} // namespace tallowick::testing
