// The dialogs on real widgets, once on the program's own record set and once through a real
// keeper process beside the user file: each scenario must show the same boxes, beeps and lines
// both ways and leave the same records.
#include "keeper/KeeperClient.h"
#include "records/PasswordText.h"
#include "support/DialogControls.h"
#include "support/RealWidgets.h"
#include "support/TempFolder.h"
#include "support/Unprivileged.h"
#include "support/UserFileFixture.h"
#include "ui/frmChgPassword.h"
#include "ui/frmDeleteUser.h"
#include "ui/frmListUsers.h"
#include "ui/frmNewUser.h"
#include "ui/frmPassWord.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <signal.h>
#include <sys/stat.h>

namespace tallowick::testing {
namespace {

enum class Way { Own, Keeper };

// Fixed dates, so that the two ways' files are alike to the second.
std::vector<FixtureUser> Users() {
    return {
        {"ADMIN", "ADA ADMIN", "SECRET1|5|2026-12-01 08:00:00|2099-03-01 08:00:00"},
        {"CLERK", "CLARA CLERK", "CLERKPW2|2|2026-12-02 09:30:00|2099-03-02 09:30:00"},
        {"LEAD", "LEO LEAD", "LEADPW4|4|2026-12-03 10:45:00|2099-03-03 10:45:00"},
    };
}

// A program folder with the user file, and the module on it the one way or the other. Through
// the keeper, the module has no record set of its own.
class Program {
public:
    // Both ways start from the same fixture. For the keeper, its program is copied into the folder
    // before Start is called on that folder, and a failed start throws, so no scenario goes on
    // without it.
    Program(Way way, const std::vector<FixtureUser>& users) : fixture(users) {
        if (way == Way::Keeper) {
            std::filesystem::copy_file(TALLOWICK_TEST_KEEPER, fixture.folder / keeper::kKeeperFileName);
            auto started = keeper::KeeperConnection::Start(fixture.folder.path());
            if (!started) {
                throw std::runtime_error(started.error().description);
            }
            fixture.module.RecordKeeper = started.value();
            keeper_ = started.value();
            // The record set goes before the database it was opened on. With both gone, a dialog
            // has to go through RecordKeeper to reach a record.
            fixture.module.UserRecords.reset();
            fixture.database.reset();
        }
    }
    // The login dialog, one attempt after another.
    void LogIn(const std::vector<std::pair<Text, Text>>& attempts) {
        frmPassWord form(fixture.module, nullptr);
        LoginControls controls(form);
        RunModal(form, [&] {
            for (const auto& [id, password] : attempts) {
                // A login that closes the form, or a refusal that ends the program, leaves the
                // remaining attempts unused.
                if (!form.isVisible() || fixture.windowing.ended) {
                    break;
                }
                controls.Attempt(id, password);
            }
        });
    }
    // The stored rows as the dialogs see them: ID, name, password and level.
    std::vector<std::vector<Text>> Rows() const {
        // Read from the file itself, whichever way the dialogs reached it. The two dates are left
        // out, so a time stored during a run cannot make the two ways differ.
        std::vector<std::vector<Text>> rows;
        for (const FixtureUser& user : ReadUserFile(fixture.UserFile())) {
            const std::vector<Text> fields = FieldsOf(user.passwordText);
            rows.push_back({user.id, user.name, fields.at(0), fields.size() > 1 ? fields[1] : ""});
        }
        return rows;
    }
    const std::shared_ptr<keeper::KeeperConnection>& keeper() const { return keeper_; }

    ModuleFixture fixture;

private:
    // Null when the way is Own; tests that ask for the process ID need a Program made with
    // Way::Keeper.
    std::shared_ptr<keeper::KeeperConnection> keeper_;
};

// What a scenario left: every event of the windowing layer, the lines of any list, the rows.
struct Seen {
    std::vector<std::string> events;
    std::vector<Text> lines;
    std::vector<std::vector<Text>> rows;
    Text currentUser;
    Text currentLevel;
};

struct Scenario {
    const char* name;
    std::function<void(Program&, Seen&)> steps;
};

// Takes the lines before the click and picks the entry by its full "ID, NAME" text, so the choice
// does not hang on the order of the list.
void ListAndAskAbout(Program& program, Seen& seen, const Text& line) {
    frmListUsers form(program.fixture.module, nullptr);
    ListControls controls(form);
    RunModal(form, [&] {
        seen.lines = controls.Lines();
        controls.lbxUserList->setCurrentIndex(controls.Line(line));
        controls.btnMore->click();
    });
}

// Each entry runs on a fresh Program for each way, so none sees what another stored. The name
// becomes part of the test's name: it must be unique and hold letters and digits, no spaces.
const Scenario kScenarios[] = {
    {"LoginRight",
     [](Program& p, Seen&) {
         // Typed in small letters, while the stored ID and password are in capitals.
         p.LogIn({{"admin", "secret1"}});
     }},
    {"LoginWrongThenRight",
     [](Program& p, Seen&) {
         p.LogIn({{"CLERK", "WRONG"}, {"CLERK", "CLERKPW2"}});
     }},
    {"LoginAbsentID",
     [](Program& p, Seen&) {
         p.LogIn({{"NOBODY", "SECRET1"}, {"LEAD", "LEADPW4"}});
     }},
    {"ThreeFailuresDenyAccess",
     [](Program& p, Seen&) {
         // Three wrong passwords for an ID that exists, where LoginAbsentID covers one that does
         // not.
         p.LogIn({{"ADMIN", "ONE"}, {"ADMIN", "TWO"}, {"ADMIN", "THREE"}});
     }},
    {"ListAsAdministrator",
     [](Program& p, Seen& seen) {
         p.LogIn({{"ADMIN", "SECRET1"}});
         ListAndAskAbout(p, seen, "CLERK, CLARA CLERK");
     }},
    {"ListAsStaff",
     [](Program& p, Seen& seen) {
         // CLERK has level 2 and ADMIN level 5; both ask about the same line, so the two list
         // scenarios differ in who is logged in.
         p.LogIn({{"CLERK", "CLERKPW2"}});
         ListAndAskAbout(p, seen, "CLERK, CLARA CLERK");
     }},
    {"ChangeTheOwnPassword",
     [](Program& p, Seen&) {
         p.LogIn({{"CLERK", "CLERKPW2"}});
         frmChgPassword form(p.fixture.module, nullptr);
         ChgPasswordControls controls(form);
         RunModal(form, [&] {
             controls.Step("CLERKPW2", "FRESH77");
             controls.Step("CLERKPW2", "FRESH77");
         });
     }},
    {"ChangeWithTheWrongOldPassword",
     [](Program& p, Seen&) {
         p.LogIn({{"CLERK", "CLERKPW2"}});
         frmChgPassword form(p.fixture.module, nullptr);
         ChgPasswordControls controls(form);
         RunModal(
             form, [&] { controls.Step("GUESS", "FRESH77"); }, LeftOpen::Unload);
     }},
    {"AddAndEditAUser",
     [](Program& p, Seen&) {
         p.LogIn({{"ADMIN", "SECRET1"}});
         // Each literal is made into a Text here, so the comparison with "CLERK" below compares
         // characters and not pointers.
         for (const Text id : {"NEWBIE", "CLERK"}) {
             if (id == "CLERK") {
                 // CLERK is already in the user file and NEWBIE is not, so one round alone needs
                 // an answer. It is queued before the dialog runs because the box comes up while
                 // RunModal is still at work.
                 p.fixture.windowing.QueueAnswer(vbYes); // "User Exist! Is this an Edit?"
             }
             frmNewUser form(p.fixture.module, nullptr);
             NewUserControls controls(form);
             RunModal(
                 form,
                 [&] {
                     // Every field is filled again before the second click, so both clicks send
                     // the same entry whatever the first one left in the form.
                     for (int twice = 0; twice < 2; ++twice) {
                         controls.txtName->setText(QStringLiteral("new name"));
                         controls.txtID->setText(QString::fromLatin1(id.c_str()));
                         controls.cboTaskLevel->setCurrentIndex(2);
                         controls.txtPwd->setText(QStringLiteral("START99"));
                         controls.cmdOK->click();
                     }
                 },
                 LeftOpen::Unload);
         }
     }},
    {"DeleteAUser",
     [](Program& p, Seen& seen) {
         p.LogIn({{"ADMIN", "SECRET1"}});
         p.fixture.windowing.QueueAnswer(vbYes);
         frmDeleteUser form(p.fixture.module, nullptr);
         DeleteControls controls(form);
         RunModal(form, [&] {
             controls.lbxUserList->setCurrentIndex(controls.Line("LEAD, LEO LEAD"));
             controls.btnDelete->click();
             // Taken after the delete, so the comparison covers the list as the dialog shows it
             // once LEAD has been chosen and deleted.
             seen.lines = controls.Lines();
         });
     }},
};

// Everything is copied into Seen before the Program goes out of scope, so the own way's folder and
// module are finished with before the keeper's run begins.
Seen RunScenario(Way way, const Scenario& scenario) {
    Program program(way, Users());
    Seen seen;
    scenario.steps(program, seen);
    seen.events = program.fixture.windowing.events;
    seen.rows = program.Rows();
    seen.currentUser = program.fixture.module.CurrentUserID;
    // After a refused login the own way leaves the record's level in the module, which nothing
    // shows before the next login; the keeper tells nothing of a record before its password.
    if (!program.fixture.windowing.ended) {
        // Stays empty both ways when the program has ended, so ThreeFailuresDenyAccess compares
        // equal on this field.
        seen.currentLevel = program.fixture.module.CurrentLevel;
    }
    return seen;
}

class BothWays : public ::testing::TestWithParam<Scenario> {};

TEST_P(BothWays, ShowTheSameAndStoreTheSame) {
    const Seen own = RunScenario(Way::Own, GetParam());
    const Seen kept = RunScenario(Way::Keeper, GetParam());
    EXPECT_EQ(kept.events, own.events);
    EXPECT_EQ(kept.lines, own.lines);
    EXPECT_EQ(kept.rows, own.rows);
    EXPECT_EQ(kept.currentUser, own.currentUser);
    EXPECT_EQ(kept.currentLevel, own.currentLevel);
    // Two empty results would also be equal; this makes sure the own way left something to
    // compare.
    EXPECT_FALSE(own.events.empty() && own.rows.empty());
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BothWays, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// LEAD, at level 4, asks about ADMIN, at level 5. The module may hold the password LEAD typed, but
// the box must not show the one stored for ADMIN.
TEST(ThroughTheKeeper, TheProgramHoldsNoPasswordItWasNotTyped) {
    Program program(Way::Keeper, Users());
    program.LogIn({{"LEAD", "LEADPW4"}});
    EXPECT_EQ(program.fixture.module.CurrentPassword, "LEADPW4");
    Seen seen;
    ListAndAskAbout(program, seen, "ADMIN, ADA ADMIN");
    // Stops the test here if there is no box, since the next line reads the first one.
    ASSERT_EQ(program.fixture.windowing.boxes.size(), 1u);
    EXPECT_EQ(program.fixture.windowing.boxes[0].prompt.find("SECRET1"), Text::npos);
}

// The program's start through its keeper: the settings it is given hold the support number and
// no key phrase, and each failure comes back as the box the program shows for it.
struct StartCase {
    const char* name;
    const char* settings; // tallowick.ini beside the user file; nullptr for none
    bool userFile;
    // SettingsUnusable is a failed read of the settings; UsersUnusable has good settings but no
    // keeper to use.
    enum { Opens, SettingsUnusable, UsersUnusable } outcome;
};

class KeeperStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(KeeperStart, GivesTheProgramOnlyWhatItsBoxesNeed) {
    const StartCase& c = GetParam();
    TempFolder folder;
    if (c.userFile) {
        // The file is enciphered with the same phrase that the settings text gives as KeyPhrase,
        // which the login in the Opens case depends on.
        WriteUserFile(folder / kUserFileName, Users(), "Harbour Phrase");
    }
    if (c.settings != nullptr) {
        // The unnamed stream closes at the end of the statement, so the text is on disk before the
        // keeper is spawned.
        std::ofstream(folder / "tallowick.ini") << c.settings;
    }
    std::filesystem::copy_file(TALLOWICK_TEST_KEEPER, folder / keeper::kKeeperFileName);
    const StartReads reads = keeper::ReadThroughKeeper(keeper::KeeperConnection::Spawn(folder.path()));
    if (c.outcome == StartCase::SettingsUnusable) {
        ASSERT_FALSE(reads.settings.ok());
        EXPECT_NE(reads.settings.error().description.find("tallowick.ini"), Text::npos);
        // A failed read holds no settings value, so the checks below would have nothing to look
        // at.
        return;
    }
    ASSERT_TRUE(reads.settings.ok()) << reads.settings.error().description;
    // tallowick.ini does hold a key phrase in these cases; an empty one here shows that the keeper
    // did not pass it on.
    EXPECT_EQ(reads.settings.value().KeyPhrase, "");
    EXPECT_EQ(reads.settings.value().SupportPhone, "555-0199");
    EXPECT_EQ(reads.users.keeper != nullptr, c.outcome == StartCase::Opens);
    // The program gets no record set of its own, whether the keeper opened the user file or not.
    EXPECT_EQ(reads.users.records.ok(), false);
    if (c.outcome == StartCase::Opens) {
        CurrentUserState state;
        state.CurrentUserID = "ADMIN";
        // The state starts with just the ID; a successful login must also fill in the password
        // that was typed.
        EXPECT_TRUE(reads.users.keeper->ReadForLogin(state, "SECRET1").found());
        EXPECT_EQ(state.CurrentPassword, "SECRET1");
    }
}

// Each failing case breaks one thing: NoUserFile has good settings and no user file,
// MisspeltSetting has the user file and one unknown setting name.
INSTANTIATE_TEST_SUITE_P(
    Folders, KeeperStart,
    ::testing::Values(StartCase{"Opens", "KeyPhrase=Harbour Phrase\nSupportPhone=555-0199\n", true, StartCase::Opens},
                      StartCase{"NoUserFile", "KeyPhrase=Harbour Phrase\nSupportPhone=555-0199\n", false,
                                StartCase::UsersUnusable},
                      StartCase{"MisspeltSetting", "KeyPhrase=Harbour Phrase\nSuportPhone=555-0199\n", true,
                                StartCase::SettingsUnusable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NeedsKeeper, OnlyWithAKeeperBesideAndFilesThisUserMayNotOpen) {
    // File modes do not hold back root, so the chmod steps below prove something only for an
    // ordinary user. When this returns true, the present process leaves the checks alone.
    if (RerunAsUnprivilegedUser()) {
        return;
    }
    TempFolder folder;
    WriteUserFile(folder / kUserFileName, Users());
    std::ofstream(folder / "tallowick.ini") << "SupportPhone=555-0199\n";
    EXPECT_FALSE(keeper::NeedsKeeper(folder.path())) << "no keeper beside the program";
    std::filesystem::copy_file(TALLOWICK_TEST_KEEPER, folder / keeper::kKeeperFileName);
    EXPECT_FALSE(keeper::NeedsKeeper(folder.path())) << "the program may open both itself";
    ASSERT_EQ(chmod((folder / "tallowick.ini").c_str(), 0), 0);
    EXPECT_TRUE(keeper::NeedsKeeper(folder.path())) << "settings it may not read";
    // Restores the settings first, so that the next answer can come from the user file's mode
    // alone. Mode 0400 still allows reading; lacking write access is enough to need the keeper.
    ASSERT_EQ(chmod((folder / "tallowick.ini").c_str(), 0600), 0);
    ASSERT_EQ(chmod((folder / kUserFileName).c_str(), 0400), 0);
    EXPECT_TRUE(keeper::NeedsKeeper(folder.path())) << "a user file it may not write";
}

TEST(ThroughTheKeeper, AKeeperThatWentAwayIsAReadErrorNotAnEmptyList) {
    Program program(Way::Keeper, Users());
    program.LogIn({{"ADMIN", "SECRET1"}});
    // kill with 0 or a negative number signals a whole group of processes, so the ID is checked
    // before it is used.
    ASSERT_GT(program.keeper()->pid(), 0);
    ASSERT_EQ(kill(program.keeper()->pid(), SIGKILL), 0);
    Seen seen;
    frmListUsers form(program.fixture.module, nullptr);
    ListControls controls(form);
    RunModal(form, [&] { seen.lines = controls.Lines(); });
    ASSERT_EQ(program.fixture.windowing.boxes.size(), 1u);
    // The number in the title tells a lost keeper from other read errors, and the single box tells
    // it from a user file that simply has no users.
    EXPECT_EQ(program.fixture.windowing.boxes[0].title, " Error No. " + std::to_string(keeper::kKeeperGone));
    EXPECT_TRUE(seen.lines.empty());
}

} // namespace
} // namespace tallowick::testing
