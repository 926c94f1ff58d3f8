// rekey on real user files: the round trip to a new phrase, its dry run, its refusals, and the
// states a crash between the commit and the rename of the settings leaves.
#include "AdminExpect.h"
#include "AdminRunner.h"

#include "records/CryptText.h"
#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tallowick::testing {
namespace {

const std::vector<FixtureUser> kUsers = {
    {"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"},
    {"JSMITH", "JOHN SMITH", "HARBOUR1|2|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM"},
    {"M\xdcLLER", "J\xdcRGEN M\xdcLLER", "\xc4PFEL77|3|12/1/2026|3/31/2027"},
};

class RekeyTest : public ::testing::Test {
protected:
    std::filesystem::path File() const { return folder / "password.mdb"; }
    std::filesystem::path Ini() const { return folder / "tallowick.ini"; }
    std::filesystem::path Pending() const { return folder / "tallowick.ini.rekey"; }
    RunResult Rekey(const std::string& input, std::vector<std::string> more = {}) const {
        std::vector<std::string> arguments{"rekey", "--file", File().string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return RunAdmin(arguments, input);
    }
    void ExpectUsersIn(const Text& keyPhrase) const {
        const auto users = ReadUserFile(File(), keyPhrase);
        ASSERT_EQ(users.size(), kUsers.size());
        for (std::size_t i = 0; i < users.size(); ++i) {
            EXPECT_EQ(Row(users[i]), Row(kUsers[i])) << "record " << i + 1;
        }
    }
    TempFolder folder;
};

constexpr const char* kCheckLine = "; KeyPhrase set by tallowick-admin rekey; records check value ";

// The settings as rekey leaves them: the content given, then the line with the records'
// check value (sixteen hexadecimal digits).
void ExpectSettings(const std::string& content, const std::string& expected) {
    const auto line = content.rfind(kCheckLine);
    ASSERT_NE(line, std::string::npos) << content;
    EXPECT_EQ(content.substr(0, line), expected);
    const std::string value = content.substr(line + std::string(kCheckLine).size());
    EXPECT_EQ(value.size(), 17u) << value;
    EXPECT_EQ(value.find_first_not_of("0123456789abcdef"), 16u) << value;
    EXPECT_EQ(value.back(), '\n');
}

TEST_F(RekeyTest, EnciphersEveryRecordAnewAndWritesThePhraseBesideTheFile) {
    WriteUserFile(File(), kUsers);
    std::ofstream(Ini()) << "; the office's settings\n[Tallowick]\nSupportPhone=555-0142\n";
    std::filesystem::permissions(Ini(), std::filesystem::perms(0640));
    const auto run = Rekey("Harbour Light\nHarbour Light\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "3 records enciphered with the new key phrase; " + Ini().string() + " holds it\n");
    EXPECT_EQ(run.err, "");
    ExpectNoSecret(run, "Harbour");
    ExpectSettings(FileBytes(Ini()), "; the office's settings\n[Tallowick]\nSupportPhone=555-0142\n"
                                     "KeyPhrase=\"Harbour Light\"\n");
    EXPECT_EQ(std::filesystem::status(Ini()).permissions(), std::filesystem::perms(0640));
    EXPECT_FALSE(std::filesystem::exists(Pending()));
    ExpectUsersIn("Harbour Light");
    // The tool reads the pair as the program will.
    const auto check = RunAdmin({"check", "--file", File().string()});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    EXPECT_EQ(check.out, "3 records, no problems\n");

    // And on to another phrase, which replaces the line in place.
    const auto again = Rekey("  Cl\xc3\xa9 \xe2\x82\xac  \n  Cl\xc3\xa9 \xe2\x82\xac  \n");
    EXPECT_EQ(again.exitCode, 0) << again.err;
    // One check line, the new one.
    ExpectSettings(FileBytes(Ini()), "; the office's settings\n[Tallowick]\nSupportPhone=555-0142\n"
                                     "KeyPhrase=\"  Cl\xc3\xa9 \xe2\x82\xac  \"\n");
    ExpectUsersIn("  Cl\xe9 \x80  ");
}

TEST_F(RekeyTest, ADryRunChangesNothingAndSaysWhatItWouldDo) {
    WriteUserFile(File(), kUsers);
    std::ofstream(Ini()) << "";
    const std::string before = FileBytes(File());
    const auto run = Rekey("Harbour Light\nHarbour Light\n", {"--dry-run"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "dry run, nothing changed: rekey would encipher the 3 records anew with the new key phrase "
                       "and write it as KeyPhrase into " +
                           Ini().string() + "\n");
    EXPECT_EQ(FileBytes(File()), before);
    EXPECT_EQ(FileBytes(Ini()), "");
    EXPECT_FALSE(std::filesystem::exists(Pending()));
}

TEST_F(RekeyTest, RefusalsChangeNothing) {
    const struct {
        const char* name;
        std::vector<FixtureUser> users;
        Text filePhrase;
        std::string input;
        int exitCode;
        std::string errEnd;
    } cases[] = {
        {"EntriesDiffer", kUsers, "Mariners Lantern", "Harbour Light\nHarbour Lite\n", 1,
         "tallowick-admin: Sorry - entries do not match\n"},
        {"EmptyPhrase", kUsers, "Mariners Lantern", "\n\n", 1, "tallowick-admin: the key phrase cannot be empty\n"},
        {"TheSamePhrase", kUsers, "Mariners Lantern", "Mariners Lantern\nMariners Lantern\n", 1,
         "tallowick-admin: the records are in this key phrase already\n"},
        {"OutsideTheCodePage", kUsers, "Mariners Lantern", "\xd0\x9b\xd0\xb0\n\xd0\x9b\xd0\xb0\n", 1,
         "tallowick-admin: the key phrase holds a character outside the Windows-1252 code page\n"},
        {"InputEnds", kUsers, "Mariners Lantern", "Harbour Light\n", 2,
         "tallowick-admin: standard input ended before the key phrase again line; expected one line each: key "
         "phrase, key phrase again\n"},
        // Records that do not decipher would be lost under the new phrase.
        {"RecordsInAnotherPhrase", kUsers, "Tide Mill", "Harbour Light\nHarbour Light\n", 1,
         "tallowick-admin: 3 records do not decipher with the current key phrase; rekey changes nothing until every "
         "record does (\"tallowick-admin check\" lists them)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(File());
        WriteUserFile(File(), c.users, c.filePhrase);
        std::ofstream(Ini()) << "";
        const std::string before = FileBytes(File());
        const auto run = Rekey(c.input);
        EXPECT_EQ(run.exitCode, c.exitCode);
        ASSERT_GE(run.err.size(), c.errEnd.size()) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - c.errEnd.size()), c.errEnd);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(FileBytes(File()), before);
        EXPECT_EQ(FileBytes(Ini()), "");
        EXPECT_FALSE(std::filesystem::exists(Pending()));
    }
}

// A crash after the records were committed and before the rename leaves the old settings,
// the file in the new phrase and the new settings beside them: made here by putting the
// settings of a finished rekey back under the pending name. A crash before the commit, or
// while the pending settings were written, leaves settings whose check value does not match.
TEST_F(RekeyTest, TheStatesACrashLeavesAreRecognisedAndFinished) {
    WriteUserFile(File(), kUsers);
    std::ofstream(Ini()) << "KeyPhrase=Mariners Lantern\n";
    ASSERT_EQ(Rekey("Harbour Light\nHarbour Light\n").exitCode, 0);
    const std::string rekeyed = FileBytes(Ini());
    std::filesystem::rename(Ini(), Pending());
    std::ofstream(Ini()) << "KeyPhrase=Mariners Lantern\n";

    const std::string interrupted = "The records are in the KeyPhrase of " + Pending().string() + ", not in that of " +
                                    Ini().string() + ": a rekey was interrupted.\n\"tallowick-admin rekey --file " +
                                    File().string() + "\" finishes it.\n";
    const auto check = RunAdmin({"check", "--file", File().string()});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out, interrupted + "3 records, in the phrase of an interrupted rekey\n");
    // Nothing is shown as read under the wrong phrase.
    for (const char* command : {"list", "show"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> arguments{command, "--file", File().string()};
        if (std::string(command) == "show") {
            arguments.push_back("admin");
        }
        const auto shown = RunAdmin(arguments);
        EXPECT_EQ(shown.exitCode, 1);
        EXPECT_EQ(shown.out, "");
        EXPECT_EQ(shown.err, interrupted);
    }
    const auto dry = Rekey("", {"--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.err;
    EXPECT_EQ(FileBytes(Pending()), rekeyed);
    const auto finish = Rekey("");
    EXPECT_EQ(finish.exitCode, 0) << finish.err;
    EXPECT_EQ(finish.out, "finished an interrupted rekey: " + Ini().string() +
                              " holds the key phrase the 3 records "
                              "are in\n");
    EXPECT_EQ(FileBytes(Ini()), rekeyed);
    EXPECT_FALSE(std::filesystem::exists(Pending()));
    ExpectUsersIn("Harbour Light");

    const std::string stale[] = {
        "KeyPhrase=\"Never Committed\"\n",
        std::string("KeyPhrase=\"Never Committed\"\n") + kCheckLine + "0123456789abcdef\n",
    };
    for (const std::string& pending : stale) {
        SCOPED_TRACE(pending);
        std::ofstream(Pending()) << pending;
        const auto plain = RunAdmin({"check", "--file", File().string()});
        EXPECT_EQ(plain.out, "3 records, no problems\n");
        const auto fresh = Rekey("Tide Mill\nTide Mill\n");
        EXPECT_EQ(fresh.exitCode, 0) << fresh.err;
        ExpectSettings(FileBytes(Ini()), "KeyPhrase=\"Tide Mill\"\n");
        EXPECT_FALSE(std::filesystem::exists(Pending()));
        ExpectUsersIn("Tide Mill");
        ASSERT_EQ(Rekey("Harbour Light\nHarbour Light\n").exitCode, 0);
    }
}

// The package's layout: beside the program, tallowick.ini links to the conffile and
// password.mdb to the file in the writable folder. Rekey writes through the link into its
// target, keeping that file's mode and group, and names it.
TEST_F(RekeyTest, TheSettingsAreChangedThroughTheirLinkKeepingModeAndGroup) {
    for (const char* folderName : {"program", "etc", "var"}) {
        std::filesystem::create_directory(folder / folderName);
    }
    const auto program = folder / "program";
    const auto conffile = folder / "etc" / "tallowick.ini";
    WriteUserFile(folder / "var" / "password.mdb", kUsers);
    std::filesystem::create_symlink(folder / "var" / "password.mdb", program / "password.mdb");
    std::ofstream(conffile) << "[Tallowick]\nSupportPhone=555-0142\n";
    chmod(conffile.c_str(), 0640);
    // The package's group where the suite may give it; the test's own group otherwise.
    const gid_t group = geteuid() == 0 ? 65534 : getegid();
    ASSERT_EQ(chown(conffile.c_str(), static_cast<uid_t>(-1), group), 0);
    std::filesystem::create_symlink(conffile, program / "tallowick.ini");

    const auto run =
        RunAdmin({"rekey", "--file", (program / "password.mdb").string()}, "Harbour Light\nHarbour Light\n");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "3 records enciphered with the new key phrase; " + conffile.string() + " holds it\n(" +
                           (program / "tallowick.ini").string() + " is a link to it)\n");
    EXPECT_TRUE(std::filesystem::is_symlink(program / "tallowick.ini"));
    ExpectSettings(FileBytes(conffile), "[Tallowick]\nSupportPhone=555-0142\nKeyPhrase=\"Harbour Light\"\n");
    struct stat after {};
    ASSERT_EQ(stat(conffile.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_EQ(after.st_gid, group);
    for (const auto& left : {folder / "etc" / "tallowick.ini.rekey", program / "tallowick.ini.rekey"}) {
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(left))) << left;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "var" / "tallowick.ini"));
    const auto users = ReadUserFile(folder / "var" / "password.mdb", "Harbour Light");
    ASSERT_EQ(users.size(), kUsers.size());
    EXPECT_EQ(Row(users[2]), Row(kUsers[2]));
    const auto check = RunAdmin({"check", "--file", (program / "password.mdb").string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
}

// The user file named where it lies, away from the program: no program reads a tallowick.ini
// beside it, so a phrase written there would lock every user out.
TEST_F(RekeyTest, AFileWithoutSettingsBesideItIsRefused) {
    WriteUserFile(File(), kUsers);
    const std::string before = FileBytes(File());
    const auto run = Rekey("Harbour Light\nHarbour Light\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "tallowick-admin: nothing was changed: there is no tallowick.ini beside " + File().string() +
                           ", so no program reads a key phrase for this file there. The program reads the "
                           "tallowick.ini beside itself: run rekey with --file naming the user file beside the "
                           "program (in the package, /usr/lib/tallowick/password.mdb, whose tallowick.ini leads to "
                           "/etc/tallowick/tallowick.ini), or create " +
                           Ini().string() + " first if the program runs from that folder\n");
    EXPECT_EQ(FileBytes(File()), before);
    EXPECT_FALSE(std::filesystem::exists(Ini()));
    // A link that leads nowhere is no settings to change either.
    std::filesystem::create_symlink(folder / "gone.ini", Ini());
    const auto dangling = Rekey("Harbour Light\nHarbour Light\n");
    EXPECT_EQ(dangling.exitCode, 1);
    EXPECT_NE(dangling.err.find("is a link to " + (folder / "gone.ini").string() + ", which does not exist"),
              std::string::npos)
        << dangling.err;
    EXPECT_EQ(FileBytes(File()), before);
}

// Beside the program a rekey writes the settings it finds missing. They hold the new key phrase,
// so they are made as the user file is, for whoever may read the records, whatever the umask.
TEST_F(RekeyTest, NewSettingsBesideTheProgramAreReadOnlyAsTheUserFileIs) {
    WriteUserFile(File(), kUsers);
    ASSERT_EQ(chmod(File().c_str(), 0660), 0);
    CopyAdminProgram(folder.path());
    const auto run = RunProgram(folder / "tallowick-admin", {"rekey"}, "Harbour Light\nHarbour Light\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ExpectUsersIn("Harbour Light");
    struct stat settings {};
    struct stat file {};
    ASSERT_EQ(stat(Ini().c_str(), &settings), 0);
    ASSERT_EQ(stat(File().c_str(), &file), 0);
    EXPECT_EQ(settings.st_mode & 07777, 0660u);
    EXPECT_EQ(settings.st_gid, file.st_gid);
}

// Settings that cannot be replaced are found out before any record changes: an immutable file,
// and a folder the user may not write (the conffile's, reached through the link), the tool run
// as an unprivileged user when the suite runs as root.
TEST_F(RekeyTest, SettingsThatCannotBeReplacedLeaveEveryRecordAsItWas) {
    const struct {
        const char* what;
        bool immutable;
    } cases[] = {{"an immutable file", true}, {"a folder the user may not write", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder place;
        chmod(place.path().c_str(), 0755);
        const auto files = place / "files";
        const auto settingsFolder = place / "settings";
        std::filesystem::create_directory(files);
        std::filesystem::create_directory(settingsFolder);
        const auto file = files / "password.mdb";
        const auto settings = settingsFolder / "tallowick.ini";
        WriteUserFile(file, kUsers);
        std::ofstream(settings) << "[Tallowick]\nSupportPhone=555-0142\n";
        std::filesystem::create_symlink(settings, files / "tallowick.ini");
        const std::string before = FileBytes(file);
        const std::string settingsBefore = FileBytes(settings);
        std::vector<std::string> command{AdminBinary().string(), "rekey", "--file", file.string()};
        std::filesystem::path program = AdminBinary();
        if (c.immutable) {
            if (RunProgram("/usr/bin/chattr", {"+i", settings.string()}).exitCode != 0) {
                std::printf("chattr +i is not available here: the immutable case is not run\n");
                continue;
            }
        } else if (geteuid() == 0) {
            // The files' folder is the unprivileged user's; the settings' folder stays root's.
            for (const auto& path : {files, file}) {
                ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
            }
            program = "/usr/bin/setpriv";
            command.insert(command.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
        } else {
            chmod(settingsFolder.c_str(), 0555);
        }
        if (program == AdminBinary()) {
            command.erase(command.begin());
        }
        const auto run = RunProgram(program, command, "Harbour Light\nHarbour Light\n");
        if (c.immutable) {
            RunProgram("/usr/bin/chattr", {"-i", settings.string()});
        } else {
            chmod(settingsFolder.c_str(), 0755);
        }
        EXPECT_EQ(run.exitCode, 3) << run.err;
        EXPECT_EQ(run.err.rfind("tallowick-admin: nothing was changed: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.immutable ? "cannot be replaced" : "cannot be written"), std::string::npos) << run.err;
        EXPECT_EQ(FileBytes(file), before) << "no record changed";
        EXPECT_EQ(FileBytes(settings), settingsBefore);
        const auto users = ReadUserFile(file);
        ASSERT_EQ(users.size(), kUsers.size());
        EXPECT_EQ(Row(users[0]), Row(kUsers[0]));
    }
}

} // namespace
} // namespace tallowick::testing
