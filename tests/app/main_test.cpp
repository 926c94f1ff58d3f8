// Main on real files in a program folder: a missing or unusable user file gives the one
// message and the end with no window, a good one opens the store, then the two windows.
#include "StoreTestKit.h"
#include "support/ScriptedWindowing.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"
#include "support/UserFileFixture.h"

#include "app/Main.h"

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>

namespace tallowick::testing {
namespace {

// Logs each window into the windowing layer's events, and what the store looked like then.
class RecordingStartWindows : public StartWindows {
public:
    // Keeps references only, so the windowing layer and the module must outlive this object. The
    // tests declare both before it for that reason.
    RecordingStartWindows(ScriptedWindowing& windowing, AccessModule& module)
        : windowing_(windowing), module_(module) {}

    // Neither window really opens: the call logs and returns at once, so Main runs on to its next
    // step inside the test.
    void ShowMainForm() override { Log("show MainForm"); }
    void ShowLoginDialog() override { Log("show frmPassWord"); }

    int shown = 0;
    // Stays true when no window is shown at all, so it proves something only beside a check of the
    // events or of shown.
    bool storeOpenAtEveryShow = true;

private:
    void Log(const char* event) {
        ++shown;
        // Combined with the earlier value, so a store found closed at one show leaves the flag
        // false even if it is open at the next.
        storeOpenAtEveryShow = storeOpenAtEveryShow && module_.UserRecords;
        // Goes into the same list as the beeps, boxes and the end, so one comparison of that list
        // checks the order of windows and boxes together.
        windowing_.events.emplace_back(event);
    }
    ScriptedWindowing& windowing_;
    AccessModule& module_;
};

Settings WithPhone(const Text& phone) {
    Settings settings;
    settings.SupportPhone = phone;
    return settings;
}

// The full list of events for a start that fails on the user file. Being compared whole, it also
// rules out a window or a second box anywhere in between.
std::vector<std::string> MissingFileEvents(const Text& phone) {
    return {"beep",
            "box 16 Missing or Corrupt Password File|Password file could not be found or is corrupt. Call "
            "Technical Support at " +
                phone + ".",
            "end 3"};
}

struct BadStart {
    std::string name;
    // Nothing for no file at all.
    void (*make)(const std::filesystem::path& file);
    // Set for the kinds whose defect is a file mode, which root would not notice.
    bool needsUnprivilegedUser;
};
void PrintTo(const BadStart& c, std::ostream* out) {
    *out << c.name;
}

// Puts the case without a file before the kinds of the fixture, so a kind added to the fixture is
// tested here with no change to this function.
std::vector<BadStart> BadStarts() {
    std::vector<BadStart> starts = {{"NoFile", nullptr, false}};
    for (const auto& kind : UnusableFileKinds()) {
        starts.push_back({kind.name, kind.make, kind.needsUnprivilegedUser});
    }
    return starts;
}

class StartWithoutUsableFile : public ::testing::TestWithParam<BadStart> {};

TEST_P(StartWithoutUsableFile, BeepsShowsTheBoxAndEndsWithoutAWindow) {
    const auto& start = GetParam();
    // Root reads a file whatever its mode.
    if (start.needsUnprivilegedUser && RerunAsUnprivilegedUser()) {
        // A true result means the case has been run again under the other account, so this process
        // must not go on to run it as root. The question is asked only for the kinds that need it.
        return;
    }
    TempFolder folder;
    if (start.make != nullptr) {
        start.make(folder / "password.mdb");
    }
    // Taken after the bad file is laid out and before the module is built, so the comparison at
    // the end catches a file created or changed by the module's constructor as well as by Main.
    const auto before = FolderSnapshot(folder.path());
    ScriptedWindowing windowing;
    AccessModule module(windowing, WithPhone("555-0123 ext. 4"), folder.path());
    RecordingStartWindows windows(windowing, module);

    Main(module, windows);

    EXPECT_EQ(windowing.events, MissingFileEvents("555-0123 ext. 4"));
    EXPECT_EQ(windowing.beeps, 1);
    // Asserted and not just expected, because the next line reads the first box.
    ASSERT_EQ(windowing.boxes.size(), 1u);
    EXPECT_EQ(windowing.boxes[0].style, 16);
    EXPECT_TRUE(windowing.ended);
    EXPECT_EQ(windowing.endStatus, EndStatus::UsersUnusable) << "a launcher can tell the users were unusable";
    EXPECT_EQ(windows.shown, 0);
    EXPECT_FALSE(module.UserRecords);
    EXPECT_EQ(FolderSnapshot(folder.path()), before);
}

// The kind's name becomes part of the test's name, so each kind needs a unique one made of letters
// and digits; gtest refuses duplicates, blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(Kinds, StartWithoutUsableFile, ::testing::ValuesIn(BadStarts()),
                         [](const auto& info) { return info.param.name; });

// A plain test can share the suite name with the parameterised ones because gtest registers those
// under the prefix Kinds/.
TEST(StartWithoutUsableFile, ShowsTheDefaultSupportPhone) {
    TempFolder folder;
    ScriptedWindowing windowing;
    AccessModule module(windowing, Settings{}, folder.path());
    RecordingStartWindows windows(windowing, module);
    Main(module, windows);
    EXPECT_EQ(windowing.events, MissingFileEvents("555-0100"));
    // An empty snapshot shows that the start did not make a new user file in place of the missing
    // one.
    EXPECT_TRUE(FolderSnapshot(folder.path()).empty());
}

TEST(StartWithoutUsableFile, AFileLockedByAnotherInstanceCountsAsUnusable) {
    TempFolder folder;
    WriteUserFile(folder / "password.mdb", {{"ADMIN", "SYSTEM ADMINISTRATOR", ValidPasswordText("LANTERN9", "5")}});
    // The file itself is a good one, so the lock is the only reason for the start to fail. The
    // holder lives to the end of the test and so covers the whole of Main.
    LockHolder holder(folder / "password.mdb", "BEGIN EXCLUSIVE");
    // Without this check a lock that was not taken would show up further down as a puzzling
    // successful start.
    ASSERT_TRUE(holder.Locked());
    ScriptedWindowing windowing;
    const auto before = FolderSnapshot(folder.path());
    AccessModule module(windowing, Settings{}, folder.path());
    RecordingStartWindows windows(windowing, module);
    Main(module, windows);
    EXPECT_EQ(windowing.events, MissingFileEvents("555-0100"));
    EXPECT_EQ(windows.shown, 0);
    EXPECT_EQ(FolderSnapshot(folder.path()), before);
}

class GoodStart : public ::testing::TestWithParam<const char*> {};

TEST_P(GoodStart, OpensTheStoreThenShowsMainFormThenTheLoginDialog) {
    TempFolder root;
    const auto programFolder = root / GetParam();
    // The second folder name has two levels, so both have to be created.
    std::filesystem::create_directories(programFolder);
    WriteUserFile(programFolder / "password.mdb",
                  {{"ADMIN", "SYSTEM ADMINISTRATOR", ValidPasswordText("LANTERN9", "5")},
                   {"JSMITH", "JOHN SMITH", ValidPasswordText("HARBOUR1", "2")}});
    // Compared again at the very end: a start and a lookup on a file written by the fixture must
    // change nothing in the folder and leave nothing beside the user file.
    const auto before = FolderSnapshot(programFolder);
    ScriptedWindowing windowing;
    AccessModule module(windowing, Settings{}, programFolder);
    RecordingStartWindows windows(windowing, module);

    Main(module, windows);

    EXPECT_EQ(windowing.events, (std::vector<std::string>{"show MainForm", "show frmPassWord"}));
    EXPECT_TRUE(windows.storeOpenAtEveryShow);
    EXPECT_FALSE(windowing.ended);
    // The recorded login dialog fills in nothing, so the fields of the current user must still be
    // empty after Main returns.
    for (const Text* text : {&module.CurrentUserID, &module.CurrentUserName, &module.CurrentPassword,
                             &module.CurrentLevel, &module.CurrentLastChange, &module.CurrentExpires}) {
        EXPECT_EQ(*text, "");
    }
    EXPECT_EQ(module.LastAnswer, MsgBoxAnswer::None);

    ASSERT_TRUE(module.UserRecords);
    // The record is stored as JSMITH, so finding it as jsmith also shows that the lookup ignores
    // case. The result of FindFirst says only that the search ran; NoMatch tells whether it found
    // a record.
    ASSERT_TRUE(module.UserRecords->FindFirst("jsmith"));
    ASSERT_FALSE(module.UserRecords->NoMatch());
    EXPECT_EQ(module.UserRecords->Fields("UserName").value(), "JOHN SMITH");
    EXPECT_EQ(FolderSnapshot(programFolder), before);
}

INSTANTIATE_TEST_SUITE_P(Folders, GoodStart, ::testing::Values("plain", "Program Files/T\xC3\xA4llowick 2"),
                         [](const auto& info) {
                             // Named by index because the parameter holds a slash, blanks and a
                             // letter that gtest does not allow in a test name. A third folder
                             // would need a name of its own here, or it would collide with the
                             // second.
                             return info.index == 0 ? "PlainFolder" : "FolderWithBlanksAndUmlaut";
                         });

TEST(GoodStart, AFileMadeByTheShellWithOnlyTheTableStarts) {
    TempFolder folder;
    ASSERT_TRUE(RunShell(folder / "password.mdb", "CREATE TABLE Passwords(UserID TEXT, UserName TEXT, Password TEXT);"
                                                  "INSERT INTO Passwords VALUES('ADMIN', 'SYSTEM ADMINISTRATOR', "
                                                  "'0A1B');"));
    ScriptedWindowing windowing;
    AccessModule module(windowing, Settings{}, folder.path());
    RecordingStartWindows windows(windowing, module);
    Main(module, windows);
    EXPECT_EQ(windowing.events, (std::vector<std::string>{"show MainForm", "show frmPassWord"}));
    ASSERT_TRUE(module.UserRecords);
    // The shell made only the table, so an index found here was added during the start. This is
    // why the test does not compare the folder before and after.
    EXPECT_TRUE(module.UserRecords->HasLookupIndex());
    ASSERT_TRUE(module.UserRecords->MoveLast());
    EXPECT_EQ(module.UserRecords->RecordCount().value(), 1);
}

// The reads the program does before its first window, on a second thread: the settings, and
// the users only when the settings can be used.
struct EarlyReadCase {
    const char* name;
    const char* settingsFile;  // nothing for none
    bool userFile;
    bool settingsRead;
    bool usersOpened;
};
void PrintTo(const EarlyReadCase& c, std::ostream* out) {
    *out << c.name;
}

class EarlyReads : public ::testing::TestWithParam<EarlyReadCase> {};

TEST_P(EarlyReads, ReadTheSettingsThenOpenTheUsersTheyName) {
    const EarlyReadCase& c = GetParam();
    TempFolder folder;
    if (c.settingsFile != nullptr) {
        std::ofstream(folder / "tallowick.ini") << c.settingsFile;
    }
    if (c.userFile) {
        WriteUserFile(folder / "password.mdb", {{"ADMIN", "SYSTEM ADMINISTRATOR", ValidPasswordText("LANTERN9", "5")}});
    }
    const auto before = FolderSnapshot(folder.path());

    StartReads reads = ReadBeforeWindows(folder.path());

    EXPECT_EQ(reads.settings.ok(), c.settingsRead);
    EXPECT_EQ(reads.users.records.ok(), c.usersOpened);
    // The connection has to go with the records: present when they opened, null when they did not.
    EXPECT_EQ(reads.users.database != nullptr, c.usersOpened);
    if (reads.settings) {
        EXPECT_EQ(reads.settings.value().SupportPhone, "555-0199");
    }
    EXPECT_EQ(FolderSnapshot(folder.path()), before) << "nothing is created or changed";

    // Main takes over what was opened, on this thread.
    if (c.settingsRead) {
        // Main needs a module built from the settings, so this half runs only for cases whose
        // settings could be read.
        ScriptedWindowing windowing;
        AccessModule module(windowing, reads.settings.value(), folder.path());
        RecordingStartWindows windows(windowing, module);
        // The users are moved into Main, so reads.users must not be looked at after this line. The
        // checks below go by the case's own flags and by the module.
        Main(module, windows, std::move(reads.users));
        EXPECT_EQ(windows.shown, c.usersOpened ? 2 : 0);
        EXPECT_EQ(windowing.ended, !c.usersOpened);
        EXPECT_EQ(windowing.endStatus, c.usersOpened ? EndStatus::Normal : EndStatus::UsersUnusable);
        if (c.usersOpened) {
            ASSERT_TRUE(module.UserRecords->FindFirst("admin"));
            EXPECT_FALSE(module.UserRecords->NoMatch());
        }
    }
}

// The last case does have a user file, so its users stay unopened because of the settings alone:
// the empty key phrase stops the reads before the file's turn comes.
INSTANTIATE_TEST_SUITE_P(
    Cases, EarlyReads,
    ::testing::Values(EarlyReadCase{"SettingsAndUserFile", "SupportPhone=555-0199\n", true, true, true},
                      EarlyReadCase{"NoUserFile", "SupportPhone=555-0199\n", false, true, false},
                      // The settings' own box comes first; the file is not touched.
                      EarlyReadCase{"UnusableSettings", "SupportPhone=555-0199\nKeyPhrase=\n", true, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tallowick::testing
