// check, and the commands that open the users, run by an account that may not use the user file
// or its settings: they name the permission, the path with its owner and group, and the group to
// join, where the opening would say there is no user file, "unable to open database file", or
// nothing at all. Laid out as the package lays it out: links beside the program into a folder
// for the users and one for the settings.
#include "AdminRunner.h"

#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <grp.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowick::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// The tool as an unprivileged account (nobody), a member of `group` or of none.
// A helper of this test alone, until tests/support has a shared one.
RunResult RunAdminAsNobody(const std::vector<std::string>& arguments, std::optional<gid_t> group,
                           const std::string& input = "") {
    std::vector<std::string> wrapped = {"--reuid=" + std::to_string(kNobody), "--regid=" + std::to_string(kNobody),
                                        group ? "--groups=" + std::to_string(*group) : "--clear-groups",
                                        AdminBinary().string()};
    wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
    return RunProgram("/usr/bin/setpriv", wrapped, input);
}

struct Entry {
    mode_t mode;
    gid_t group;
};

void Give(const fs::path& path, Entry entry) {
    ASSERT_EQ(::chown(path.c_str(), 0, entry.group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), entry.mode), 0) << path;
}

// The package's layout under root: program/ with links to users/password.mdb (one user,
// ADMIN) and etc/tallowick.ini, each entry given its group and mode. Gives the link to the
// user file.
fs::path LayOut(const TempFolder& root, Entry settingsEntry, Entry folderEntry, Entry fileEntry) {
    const Entry program{0755, 0};
    const fs::path programFolder = root / "program", users = root / "users", etc = root / "etc";
    for (const fs::path& folder : {programFolder, users, etc}) {
        fs::create_directory(folder);
    }
    const fs::path file = users / "password.mdb", settings = etc / "tallowick.ini";
    const RunResult init = RunAdmin({"init", "--file", file.string()}, "A\nADMIN\nSecret1\nSecret1\n");
    EXPECT_EQ(init.exitCode, 0) << init.err;
    std::ofstream(settings) << "[Tallowick]\nSupportPhone=555-0142\n";
    fs::create_symlink(file, programFolder / "password.mdb");
    fs::create_symlink(settings, programFolder / "tallowick.ini");
    Give(root.path(), program);
    Give(programFolder, program);
    Give(etc, program);
    Give(settings, settingsEntry);
    Give(users, folderEntry);
    Give(file, fileEntry);
    return programFolder / "password.mdb";
}

// The complaint holds each text, "%F" the real user file, "%D" its folder, "%S" the real settings.
void ExpectSays(const std::string& err, const std::vector<std::string>& says, const fs::path& root) {
    for (std::string said : says) {
        for (const auto& [mark, path] :
             {std::pair{"%F", root / "users" / "password.mdb"}, std::pair{"%D", root / "users"},
              std::pair{"%S", root / "etc" / "tallowick.ini"}}) {
            if (const auto at = said.find(mark); at != std::string::npos) {
                said.replace(at, 2, path.string());
            }
        }
        EXPECT_NE(err.find(said), std::string::npos) << "\"" << said << "\" in: " << err;
    }
}

TEST(CheckAccess, NamesThePermissionThePathAndTheGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give the files another owner and run the tool as nobody";
    }
    const group* shared = ::getgrnam("users");
    const gid_t sharedGid = shared != nullptr ? shared->gr_gid : 4242;
    const std::string sharedName = shared != nullptr ? shared->gr_name : "4242";

    // (what, the settings, the users' folder, the user file, a member of the group?, exit code,
    // texts the complaint holds: "%F" the real user file, "%D" its folder, "%S" the real settings)
    const struct {
        const char* what;
        Entry settings;
        Entry folder;
        Entry file;
        bool member;
        int exitCode;
        std::vector<std::string> says;
    } cases[] = {
        {"outside the group: the settings cannot be read",
         {0640, sharedGid}, {02770, sharedGid}, {0660, sharedGid}, false, 3,
         {"permission denied: %S (linked from ", "group " + sharedName, "cannot be read",
          "\"sudo adduser nobody " + sharedName + "\""}},
        {"outside the group: the users' folder cannot be entered",
         {0644, sharedGid}, {02770, sharedGid}, {0660, sharedGid}, false, 3,
         {"permission denied: %D (owner root, group " + sharedName + ", mode 2770) cannot be entered", "%F",
          "\"sudo adduser nobody " + sharedName + "\""}},
        {"a file of another user, in a folder anybody may write",
         {0644, 0}, {0777, 0}, {0600, 0}, false, 3,
         {"permission denied: %F (linked from ", "owner root, group root, mode 0600", "cannot be read"}},
        {"a file anybody may read and write, in a folder nobody may write",
         {0644, sharedGid}, {0755, sharedGid}, {0666, sharedGid}, false, 3,
         {"permission denied: %D (owner root, group " + sharedName + ", mode 0755) may not be written",
          "journal", "no change can be written"}},
        {"a member of the group", {0640, sharedGid}, {02770, sharedGid}, {0660, sharedGid}, true, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder root;
        const fs::path link = LayOut(root, c.settings, c.folder, c.file);

        const RunResult run = RunAdminAsNobody({"check", "--file", link.string()},
                                               c.member ? std::optional<gid_t>(sharedGid) : std::nullopt);

        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(run.out, "1 records, no problems\n");
            EXPECT_EQ(run.err, "");
            continue;
        }
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
        EXPECT_EQ(run.err.find("init"), std::string::npos) << "no advice to make a new file: " << run.err;
        ExpectSays(run.err, c.says, root.path());
    }
}

// The commands that open the users word a refused permission as check does, where they said there
// is no user file ("init creates one") or SQLite's "unable to open database file".
TEST(CommandAccess, EachCommandNamesThePermissionThePathAndTheGroup) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give the files another owner and run the tool as nobody";
    }
    const group* shared = ::getgrnam("users");
    const gid_t sharedGid = shared != nullptr ? shared->gr_gid : 4242;
    const std::string sharedName = shared != nullptr ? shared->gr_name : "4242";
    const struct {
        const char* what;
        Entry settings;
        Entry folder;
        Entry file;
        std::vector<std::string> says;
    } layouts[] = {
        {"outside the group: the settings cannot be read",
         {0640, sharedGid}, {02770, sharedGid}, {0660, sharedGid},
         {"permission denied: %S (linked from ", "group " + sharedName, "\"sudo adduser nobody " + sharedName + "\""}},
        {"outside the group: the users' folder cannot be entered",
         {0644, sharedGid}, {02770, sharedGid}, {0660, sharedGid},
         {"permission denied: %D (owner root, group " + sharedName + ", mode 2770) cannot be entered", "%F",
          "\"sudo adduser nobody " + sharedName + "\""}},
        {"a file of another user, in a folder anybody may write",
         {0644, 0}, {0777, 0}, {0600, 0},
         {"permission denied: %F (linked from ", "owner root, group root, mode 0600", "cannot be read"}},
    };
    const struct {
        std::vector<std::string> arguments;
        std::string input;
    } commands[] = {
        {{"list"}, ""},
        {{"show", "ADMIN"}, ""},
        {{"add", "--yes"}, "Mary Major\nmmajor\n3\nTide44x\nTide44x\n"},
        {{"passwd", "ADMIN"}, "Anchor77\nAnchor77\n"},
        {{"delete", "--yes", "ADMIN"}, ""},
    };
    for (const auto& layout : layouts) {
        TempFolder root;
        const fs::path link = LayOut(root, layout.settings, layout.folder, layout.file);
        for (const auto& command : commands) {
            SCOPED_TRACE(std::string(layout.what) + ": " + command.arguments[0]);
            std::vector<std::string> arguments = command.arguments;
            arguments.insert(arguments.begin() + 1, {"--file", link.string()});
            const RunResult run = RunAdminAsNobody(arguments, std::nullopt, command.input);
            EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << "one line: " << run.err;
            EXPECT_EQ(run.err.find("init"), std::string::npos) << "no advice to make a new file: " << run.err;
            ExpectSays(run.err, layout.says, root.path());
        }
    }
}

} // namespace
} // namespace tallowick::testing
