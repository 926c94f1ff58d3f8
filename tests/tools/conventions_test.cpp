// The tool by the shell's conventions and its views of users: --version, output that cannot
// be written, the settings it refuses, list under the wrong key phrase, show and the ISO
// dates of list --json.
#include "AdminExpect.h"
#include "AdminRunner.h"

#include "records/DateFormsModule.h"

#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

#include <QDate>

#include <dlfcn.h>
#include <fstream>
#include <sstream>
#include <sqlite3.h>

namespace tallowick::testing {
namespace {

const FixtureUser kAdmin{"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2099 2:05:09 PM"};
const FixtureUser kStaff{"JSMITH", "JOHN SMITH", "HARBOUR1|2|10/3/2026 2:05:09 PM|3/1/2020"};
const FixtureUser kOddLevel{"ODDONE", "ODD ONE", "ODDPASS1|7|13/45/2026 9:00:00 AM|2099-01-31 14:05:09"};

class ConventionsTest : public ::testing::Test {
protected:
    void SetUp() override { WriteUserFile(File(), {kAdmin, kStaff, kOddLevel}); }
    std::string File() const { return (folder / "password.mdb").string(); }
    void Settings(const std::string& content) const { std::ofstream(folder / "tallowick.ini") << content; }
    TempFolder folder;
};

TEST_F(ConventionsTest, VersionIsOneLineOnStandardOutput) {
    const auto run = RunAdmin({"--version"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "tallowick-admin 1.1\n");
    EXPECT_EQ(run.err, "");
}

// A report that could not be written must not end as a success.
TEST_F(ConventionsTest, OutputThatCannotBeWrittenIsReportedWithExitThree) {
    const std::vector<std::vector<std::string>> commands = {
        {"list", "--file", File()},
        {"list", "--json", "--file", File()},
        {"show", "--file", File(), "admin"},
        {"--help"},
        {"list", "--help"},
        {"--version"},
    };
    for (const auto& arguments : commands) {
        SCOPED_TRACE(arguments.front() + " ... " + arguments.back());
        const auto run = RunProgram(AdminBinary(), arguments, "", "C", {{}, "/dev/full"});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.err, "tallowick-admin: standard output cannot be written: No space left on device\n");
    }
    const auto written = RunAdmin({"list", "--file", File()});
    EXPECT_EQ(written.exitCode, 0) << "the same command into a file: " << written.err;
}

struct SettingsCase {
    const char* name;
    std::string content;
    const char* message;
};
void PrintTo(const SettingsCase& c, std::ostream* out) {
    *out << c.name;
}

class RefusedSettings : public ConventionsTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(RefusedSettings, StopEveryCommandWithTheLineAndTheKnownKeys) {
    const SettingsCase& c = GetParam();
    Settings(c.content);
    const std::string expected = std::string("tallowick-admin: ") + c.message + "\n";
    for (const char* command : {"list", "check"}) {
        SCOPED_TRACE(command);
        const auto run = RunAdmin({command, "--file", File()});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, expected);
    }
    const std::string before = FileBytes(File());
    const auto add = RunAdmin({"add", "--file", File()}, "Mary Major\nmmajor\n3\nTide44x\nTide44x\n");
    EXPECT_EQ(add.exitCode, 3);
    EXPECT_EQ(add.err, expected);
    EXPECT_EQ(FileBytes(File()), before) << "nobody is written with the default phrase";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSettings,
    ::testing::Values(
        SettingsCase{"MisspeltKeyPhrase", "[Tallowick]\nKeyphrase=Harbour Light\n",
                     "Line 2 of tallowick.ini: \"Keyphrase\" is not a known key. The known keys are KeyPhrase, "
                     "SupportPhone, Store, StorePasswordFile, spelt exactly so."},
        SettingsCase{"MisspeltSupportPhone", "; site settings\n\nSupportPhon=555-0142\n",
                     "Line 3 of tallowick.ini: \"SupportPhon\" is not a known key. The known keys are KeyPhrase, "
                     "SupportPhone, Store, StorePasswordFile, spelt exactly so."},
        SettingsCase{"LineWithoutEqualsSign", "KeyPhrase Mariners Lantern\n",
                     "Line 1 of tallowick.ini is not a setting Key=Value, a comment or a section header. The known "
                     "keys are KeyPhrase, SupportPhone, Store, StorePasswordFile, spelt exactly so."},
        SettingsCase{"KeyPhraseSetTwice", "[Tallowick]\r\nKeyPhrase=Mariners Lantern\r\nKeyPhrase=Harbour Light\r\n",
                     "Line 3 of tallowick.ini: \"KeyPhrase\" is set a second time; keep one of the lines."},
        SettingsCase{"KeyPhraseUnderAnotherSection", "[Tallowick]\nSupportPhone=555-0142\n[Old]\nKeyPhrase=Harbour\n",
                     "Line 4 of tallowick.ini: \"KeyPhrase\" is under the section [Old]; the settings belong under "
                     "[Tallowick] or before any section."},
        SettingsCase{"NulInTheKeyPhrase", std::string("[Tallowick]\rKeyPhrase=Mariners Lantern\0Harbour\r", 47),
                     "Line 2 of tallowick.ini holds a NUL byte, which no setting may hold; remove it."},
        SettingsCase{"CarriageReturnsOnlyWithAMisspeltKey", "[Tallowick]\rKeyphrase=Harbour Light\r",
                     "Line 2 of tallowick.ini: \"Keyphrase\" is not a known key. The known keys are KeyPhrase, "
                     "SupportPhone, Store, StorePasswordFile, spelt exactly so."}),
    [](const auto& info) { return std::string(info.param.name); });

// A file saved with a lone CR at each line end: its phrase is the one that reads the users,
// not the well-known default that would write new ones readable to anyone.
TEST_F(ConventionsTest, SettingsWithCarriageReturnsOnlyAreReadLineByLine) {
    std::filesystem::remove(File());
    WriteUserFile(File(), {kAdmin}, "Harbour Light");
    Settings("; ours\r[Tallowick]\rKeyPhrase=Harbour Light\rSupportPhone=555-0142\r");
    const auto list = RunAdmin({"list", "--file", File()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, "ADMIN\tSYSTEM ADMINISTRATOR\t5\t11/2/2026 2:05:09 PM\t1/31/2099 2:05:09 PM\n");
    EXPECT_EQ(list.err, "");
}

// The check needs no libpq, so it speaks the same where the library is missing or broken; a
// copy of libsqlite3 under libpq's name stands for a broken one.
TEST_F(ConventionsTest, APasswordInTheStoreIsRefusedWithOrWithoutLibPq) {
    Dl_info sqlite{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&sqlite3_libversion), &sqlite), 0);
    std::filesystem::create_directory(folder / "lib");
    std::filesystem::create_symlink(std::filesystem::canonical(sqlite.dli_fname), folder / "lib" / "libpq.so.5");
    const RunOptions hidden{{"LD_LIBRARY_PATH=" + (folder / "lib").string()}, {}};
    // Proof that the stand-in is what the tool would load.
    const auto loads = RunProgram(AdminBinary(), {"list", "--store", "postgresql:host=/nonexistent"}, "", "C", hidden);
    ASSERT_NE(loads.err.find("libpq.so.5 could not be loaded"), std::string::npos) << loads.err;

    const struct {
        const char* store;
        const char* message;
        int exitCode;
        std::vector<std::string> arguments;
    } cases[] = {
        {"Store=postgresql:host=db password=secret\n",
         "tallowick-admin: The setting Store in tallowick.ini holds a password. Keep credentials in ~/.pgpass or a "
         "service file instead.\n",
         3,
         {"list", "--file", File()}},
        {"Store=postgresql:postgresql://clerk:secret@db.example/users\n",
         "tallowick-admin: The setting Store in tallowick.ini holds a password. Keep credentials in ~/.pgpass or a "
         "service file instead.\n",
         3,
         {"list", "--file", File()}},
        {"Store=postgresql:postgresql://clerk:Pa?ss1@127.0.0.1:5432/tallowick\n",
         "tallowick-admin: The setting Store in tallowick.ini holds a password. Keep credentials in ~/.pgpass or a "
         "service file instead.\n",
         3,
         {"list", "--file", File()}},
        {"",
         "tallowick-admin: the connection names a password; keep it in ~/.pgpass or a service file instead\n",
         2,
         {"init", "--store", "postgresql:postgresql://db/users?pass%77ord=secret"}},
        {"",
         "tallowick-admin: the connection names a password; keep it in ~/.pgpass or a service file instead\n",
         2,
         {"list", "--store", "postgresql:host=db password=secret"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        Settings(c.store);
        for (const RunOptions& options : {RunOptions{}, hidden}) {
            const auto run = RunProgram(AdminBinary(), c.arguments, "", "C", options);
            EXPECT_EQ(run.exitCode, c.exitCode);
            EXPECT_EQ(run.err, c.message);
        }
    }
}

TEST_F(ConventionsTest, ListUnderTheWrongKeyPhraseShowsNoLevelAndSaysWhatCheckSays) {
    Settings("KeyPhrase=Harbour Light\n");
    const auto list = RunAdmin({"list", "--file", File()});
    EXPECT_EQ(list.exitCode, 1);
    EXPECT_EQ(list.out, "ADMIN\tSYSTEM ADMINISTRATOR\t\t\t\nJSMITH\tJOHN SMITH\t\t\t\nODDONE\tODD ONE\t\t\t\n");
    const auto check = RunAdmin({"check", "--file", File()});
    const std::string hint = "Most records do not decipher: the file was probably written with another key phrase.\n"
                             "Set the phrase that wrote it as KeyPhrase in " +
                             (folder / "tallowick.ini").string() +
                             ":\n    [Tallowick]\n    KeyPhrase=the phrase that wrote the file\n"
                             "The records decipher with the default key phrase. Remove KeyPhrase from " +
                             (folder / "tallowick.ini").string() +
                             " to read them, then \"tallowick-admin rekey\" gives them a phrase of the site's own.\n";
    EXPECT_NE(check.out.find(hint), std::string::npos) << check.out;
    // The record lines and the hint of check, in the same order, on standard error.
    EXPECT_EQ(list.err, check.out.substr(0, check.out.rfind("3 records")));
    ExpectNoSecret(list, "LANTERN9");

    const auto json = RunAdmin({"list", "--json", "--file", File()});
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_EQ(json.err, list.err);
    EXPECT_EQ(
        json.out.substr(0, json.out.find('\n', 2) + 1),
        "[\n{\"id\":\"ADMIN\",\"name\":\"SYSTEM ADMINISTRATOR\",\"level\":\"\",\"lastChange\":\"\",\"expires\":\"\","
        "\"lastChangeISO\":null,\"lastChangeAmbiguous\":false,\"expiresISO\":null,\"expiresAmbiguous\":false,"
        "\"deciphers\":false},\n");
}

// The ISO form is the reading that counts: the earliest where a text can mean several dates.
TEST_F(ConventionsTest, ListJsonGivesIsoDatesAndNullForATextThatDoesNotReadBack) {
    const auto run = RunAdmin({"list", "--json", "--file", File()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out,
              "[\n"
              "{\"id\":\"ADMIN\",\"name\":\"SYSTEM ADMINISTRATOR\",\"level\":\"5\",\"lastChange\":\"11/2/2026 2:05:09 "
              "PM\",\"expires\":\"1/31/2099 2:05:09 PM\",\"lastChangeISO\":\"2026-11-02T14:05:09\","
              "\"lastChangeAmbiguous\":false,\"expiresISO\":\"2099-01-31T14:05:09\",\"expiresAmbiguous\":false,"
              "\"deciphers\":true},\n"
              "{\"id\":\"JSMITH\",\"name\":\"JOHN SMITH\",\"level\":\"2\",\"lastChange\":\"10/3/2026 2:05:09 PM\","
              "\"expires\":\"3/1/2020\",\"lastChangeISO\":\"2026-10-03T14:05:09\",\"lastChangeAmbiguous\":false,"
              "\"expiresISO\":\"2020-01-03T00:00:00\",\"expiresAmbiguous\":true,\"deciphers\":true},\n"
              "{\"id\":\"ODDONE\",\"name\":\"ODD ONE\",\"level\":\"7\",\"lastChange\":\"13/45/2026 9:00:00 AM\","
              "\"expires\":\"2099-01-31 14:05:09\",\"lastChangeISO\":null,\"lastChangeAmbiguous\":false,"
              "\"expiresISO\":\"2099-01-31T14:05:09\",\"expiresAmbiguous\":false,\"deciphers\":true}\n"
              "]\n");
}

// The texts the program writes and the US date-time read without Qt, in the years the C
// library's local time is sure to reach. The first text of any other form loads the module of
// date forms, and Qt with it, from the tool's own folder; a tool whose module is missing reads
// the former alike and ends at the latter, saying why.
TEST_F(ConventionsTest, QtIsLoadedOnlyForADateTextOfAnotherForm) {
    const std::string quick = (folder / "quick.mdb").string();
    WriteUserFile(quick, {{"US", "US DATES", "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2037 2:05:09 AM"},
                          {"ISO", "ISO DATES", "TIDE44X|3|2026-11-02 14:05:09|2027-01-31"}});
    const RunOptions traced{{"LD_DEBUG=files"}, {}};
    // The loader's trace names each library it starts on a line "calling init: PATH".
    const auto loaded = [](const std::string& trace, const char* library) {
        std::istringstream lines(trace);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("calling init: ") != std::string::npos && line.find(library) != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    const auto withoutQt = RunProgram(AdminBinary(), {"list", "--json", "--file", quick}, "", "C", traced);
    EXPECT_EQ(withoutQt.exitCode, 0);
    EXPECT_FALSE(loaded(withoutQt.err, "libQt6Core"));
    EXPECT_FALSE(loaded(withoutQt.err, kDateFormsModuleFile));
    const auto withQt = RunProgram(AdminBinary(), {"list", "--json", "--file", File()}, "", "C", traced);
    EXPECT_EQ(withQt.exitCode, 0);
    EXPECT_TRUE(loaded(withQt.err, "libQt6Core"));
    EXPECT_TRUE(loaded(withQt.err, kDateFormsModuleFile));

    TempFolder alone;
    std::filesystem::copy_file(AdminBinary(), alone / "tallowick-admin");
    const auto quickAlone = RunProgram(alone / "tallowick-admin", {"list", "--json", "--file", quick});
    EXPECT_EQ(quickAlone.exitCode, 0) << quickAlone.err;
    EXPECT_EQ(quickAlone.out, RunAdmin({"list", "--json", "--file", quick}).out);
    const auto otherAlone = RunProgram(alone / "tallowick-admin", {"list", "--json", "--file", File()});
    EXPECT_EQ(otherAlone.exitCode, kDateFormsMissing);
    EXPECT_EQ(otherAlone.err, "tallowick-admin: the installation is incomplete: " +
                                  (alone / kDateFormsModuleFile).string() +
                                  ": cannot open shared object file: No such file or directory\n");
}

TEST_F(ConventionsTest, ShowLaysOutOneUser) {
    const std::string daysTo2099 = std::to_string(QDate::currentDate().daysTo(QDate(2099, 1, 31)));
    const struct {
        const char* id;
        std::string out;
    } cases[] = {
        {"admin", "User ID                           : ADMIN\n"
                  "Name                              : SYSTEM ADMINISTRATOR\n"
                  "Level                             : 5 - Administrator\n"
                  "Last password change              : 11/2/2026 2:05:09 PM (2026-11-02T14:05:09)\n"
                  "Password expires                  : 1/31/2099 2:05:09 PM (2099-01-31T14:05:09)\n"
                  "Days until the password expires   : " +
                      daysTo2099 + "\n"},
        {"JSmith", "User ID                           : JSMITH\n"
                   "Name                              : JOHN SMITH\n"
                   "Level                             : 2 - Staff\n"
                   "Last password change              : 10/3/2026 2:05:09 PM (2026-10-03T14:05:09)\n"
                   "Password expires                  : 3/1/2020 (2020-01-03T00:00:00, the earliest of 2 readings)\n"
                   "Days until the password expires   : 0 (expired: the next login asks for a new password)\n"},
        {"oddone", "User ID                           : ODDONE\n"
                   "Name                              : ODD ONE\n"
                   "Level                             : \"7\" (not 1 to 5)\n"
                   "Last password change              : 13/45/2026 9:00:00 AM (does not read back as a date-time)\n"
                   "Password expires                  : 2099-01-31 14:05:09 (2099-01-31T14:05:09)\n"
                   "Days until the password expires   : " +
                       daysTo2099 + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const auto run = RunAdmin({"show", "--file", File(), c.id});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
        ExpectNoSecret(run, "ARBOUR1");
    }
    const auto unknown = RunAdmin({"show", "--file", File(), "nobody"});
    EXPECT_EQ(unknown.exitCode, 1);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "tallowick-admin: no user has the ID nobody\n");

    Settings("KeyPhrase=Harbour Light\n");
    const auto undeciphered = RunAdmin({"show", "--file", File(), "admin"});
    EXPECT_EQ(undeciphered.exitCode, 1);
    EXPECT_EQ(undeciphered.out, "User ID                           : ADMIN\n"
                                "Name                              : SYSTEM ADMINISTRATOR\n");
    EXPECT_EQ(undeciphered.err.rfind("tallowick-admin: the Password field of ADMIN does not decipher into a "
                                     "PasswordText, so its level and dates are unknown\nMost records do not decipher",
                                     0),
              0u)
        << undeciphered.err;
}

} // namespace
} // namespace tallowick::testing
