// init: the first user file from four lines of standard input, its refusals, and the usage.
#include "records/NewPasswordText.h"
#include "AdminExpect.h"
#include "AdminRunner.h"

#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tallowick::testing {
namespace {

// The folder is new for each test, so the user file does not exist until the test has run init.
class InitTest : public ::testing::Test {
protected:
    std::filesystem::path File() const { return folder / "password.mdb"; }
    TempFolder folder;
};

TEST_F(InitTest, CreatesTheFileWithAnUpperCasedAdministratorOfLevelFive) {
    // Created before the run and stopped right after it, so that the dates in the new password
    // text can be checked against the time the run took.
    Clock clock;
    // The lines are name, ID, password and password again. The two passwords differ in case on
    // purpose: they must count as equal and be stored in upper case.
    const auto run = RunAdmin({"init", "--file", File().string()}, "System Admin\nadmin\nLantern9\nlantern9\n");
    clock.Stop();
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, File().string() + ": created with the administrator ADMIN\n");
    EXPECT_EQ(run.err, "Update OK: Updates were successfull.\n");
    // Neither the stored spelling nor the typed one may show up in what the run printed.
    ExpectNoSecret(run, "LANTERN9");
    ExpectNoSecret(run, "Lantern9");

    const auto users = ReadUserFile(File());
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].id, "ADMIN");
    EXPECT_EQ(users[0].name, "SYSTEM ADMIN");
    ExpectNewPasswordText(users[0].passwordText, "LANTERN9", "5", clock);
}

TEST_F(InitTest, TakesTheKeyPhraseFromTheSettingsBesideTheFile) {
    std::ofstream(folder / "tallowick.ini") << "[Tallowick]\nKeyPhrase=Harbour Light\n";
    const auto run = RunAdmin({"init", "--file", File().string()}, "A\nBOSS\nsecret1\nsecret1\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The first nine bytes are the password, a bar and the level: 7 + 1 + 1.
    EXPECT_EQ(ReadUserFile(File(), "Harbour Light")[0].passwordText.substr(0, 9), "SECRET1|5");
    // Reading without the phrase must not give the same text; otherwise the check above would pass
    // even if the setting had been ignored.
    EXPECT_NE(ReadUserFile(File())[0].passwordText.substr(0, 9), "SECRET1|5");
}

TEST_F(InitTest, AServerInTheSettingsIsUsedUnlessAFileIsNamed) {
    // A host that starts with a slash is a folder for Unix sockets to the PostgreSQL client
    // library. As this one does not exist, the connection fails at once and needs no server or
    // network.
    std::ofstream(folder / "tallowick.ini") << "Store=postgresql:host=/nonexistent-socket-folder dbname=tallowick\n";
    // Without --file the program goes by its own folder, so a copy is put beside the settings it
    // is meant to read.
    CopyAdminProgram(folder.path());
    const auto onServer = RunProgram(folder / "tallowick-admin", {"init"}, "A\nBOSS\nsecret1\nsecret1\n");
    EXPECT_EQ(onServer.exitCode, 3);
    // rfind with position 0 tests whether the text starts with this prefix. SQLSTATE 08006 is a
    // connection failure; the wording after it is left open.
    EXPECT_EQ(onServer.err.rfind("tallowick-admin: the server's user table cannot be created: SQLSTATE 08006: ", 0), 0u)
        << onServer.err;
    EXPECT_EQ(onServer.err.find("secret1"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(File())) << "no user file is made for a server";

    // The same settings still lie beside the named file, so this shows that --file wins over
    // Store.
    const auto onFile = RunAdmin({"init", "--file", File().string()}, "A\nBOSS\nsecret1\nsecret1\n");
    ASSERT_EQ(onFile.exitCode, 0) << onFile.err;
    ASSERT_EQ(ReadUserFile(File()).size(), 1u);
    EXPECT_EQ(ReadUserFile(File())[0].id, "BOSS");
}

// As with the server above, but with no settings in the folder: the default is then a user file
// beside the program.
TEST_F(InitTest, WithoutFileWritesBesideTheProgram) {
    CopyAdminProgram(folder.path());
    const auto run = RunProgram(folder / "tallowick-admin", {"init"}, "A\nBOSS\nsecret1\nsecret1\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(ReadUserFile(File()).size(), 1u);
    EXPECT_EQ(ReadUserFile(File())[0].id, "BOSS");
}

// As the package installs it: a link beside the program to the writable folder, the settings
// beside the link.
TEST_F(InitTest, ThroughALinkCreatesTheFileWhereItPoints) {
    std::filesystem::create_directory(folder / "program");
    std::filesystem::create_directory(folder / "state");
    const auto link = folder / "program" / "password.mdb";
    const auto target = folder / "state" / "password.mdb";
    // The link points to a file that does not exist yet, so init has to follow it and create the
    // target rather than take the link itself for an existing user file.
    std::filesystem::create_symlink(target, link);
    // Placed beside the link only. The target deciphers with this phrase further down only if init
    // looked for the settings where the link is, not where it points.
    std::ofstream(folder / "program" / "tallowick.ini") << "[Tallowick]\nKeyPhrase=Harbour Light\n";

    const auto run = RunAdmin({"init", "--file", link.string()}, "A\nBOSS\nsecret1\nsecret1\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The file made is named, and the link the program opens it through.
    const std::string named = target.string() + " (linked from " + link.string() + ")";
    EXPECT_NE(run.out.find(named + ": created with the administrator BOSS\n"), std::string::npos) << run.out;
    // The link must survive. An init that wrote a new file over it would leave the user file in
    // the program folder and the state folder empty.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(ReadUserFile(target, "Harbour Light")[0].passwordText.substr(0, 9), "SECRET1|5");

    const auto again = RunAdmin({"init", "--file", link.string()}, "B\nOTHER\nsecret2\nsecret2\n");
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_EQ(again.err, "tallowick-admin: " + named + " exists already; init never overwrites a user file\n");
}

TEST_F(InitTest, NeverOverwritesAnExistingFile) {
    ASSERT_EQ(RunAdmin({"init", "--file", File().string()}, "A\nBOSS\nsecret1\nsecret1\n").exitCode, 0);
    const std::string before = FileBytes(File());
    // These entries would be accepted for a new file and differ from the first ones, so the
    // existing file is the only ground for refusal and any overwriting would show in the bytes.
    const auto run = RunAdmin({"init", "--file", File().string()}, "B\nOTHER\nsecret2\nsecret2\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tallowick-admin: " + File().string() + " exists already; init never overwrites a user file\n");
    EXPECT_EQ(FileBytes(File()), before);
}

// One set of entries that init must refuse. The name becomes part of the test's name, so it must
// be unique and made of letters and digits; the message leaves out the program's prefix and the
// line break, which the test adds.
struct Refusal {
    const char* name;
    const char* input;
    int exitCode;
    const char* message;
};

// Takes the folder and File() from InitTest and adds only the parameter, since InitTest's own
// tests have none.
class InitRefusalTest : public InitTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(InitRefusalTest, WritesNoFileAndSaysWhy) {
    const auto run = RunAdmin({"init", "--file", File().string()}, GetParam().input);
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, std::string("tallowick-admin: ") + GetParam().message + "\n");
    EXPECT_FALSE(std::filesystem::exists(File()));
    // The stem common to nearly all the passwords in the table is searched for in both cases, so a
    // password echoed only in part is noticed too.
    ExpectNoSecret(run, "SECRET");
    ExpectNoSecret(run, "secret");
}

// The length cases lie one step outside the limits: 50 for a name, 3 to 25 for an ID, 6 to 15 for
// a password. The bar is refused because it separates the fields of the password text. Refused
// entries end with 1, input that stops too soon with 2.
const Refusal kRefusals[] = {
    {"EmptyName", "\nBOSS\nsecret1\nsecret1\n", 1, "User Name is required."},
    {"EmptyID", "A\n\nsecret1\nsecret1\n", 1, "User ID is required."},
    {"EmptyPassword", "A\nBOSS\n\n\n", 1, "Password is required."},
    {"NameOf51", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\nBOSS\nsecret1\nsecret1\n", 1,
     "User Name too long - maximum is  50 characters."},
    {"ShortID", "A\nBO\nsecret1\nsecret1\n", 1, "User ID too short - minimum is  3 characters."},
    {"IDOf26", "A\nABCDEFGHIJKLMNOPQRSTUVWXYZ\nsecret1\nsecret1\n", 1, "User ID too long - maximum is  25 characters."},
    {"PasswordOf5", "A\nBOSS\nsecre\nsecre\n", 1, "Password too short - minimum is  6 characters."},
    {"PasswordOf16", "A\nBOSS\nsecret1234567890\nsecret1234567890\n", 1,
     "Password too long - maximum is  15 characters."},
    {"BarInPassword", "A\nBOSS\nsecret|1\nsecret|1\n", 1, "No \"|\" in a password."},
    {"PasswordsDiffer", "A\nBOSS\nsecret1\nsecret2\n", 1, "Sorry - entries do not match"},
    {"NameOutsideTheCodePage", "\xe5\xb1\xb1\xe7\x94\xb0\nBOSS\nsecret1\nsecret1\n", 1,
     "the name holds a character outside the Windows-1252 code page"},
    {"PasswordOutsideTheCodePage", "A\nBOSS\nsecret\xe2\x88\x9a\nsecret\xe2\x88\x9a\n", 1,
     "the password holds a character outside the Windows-1252 code page"},
    {"NotValidUtf8", "A\nBO\xff\xfeSS\nsecret1\nsecret1\n", 1,
     "the ID holds a character outside the Windows-1252 code page"},
    {"InputEndsEarly", "A\nBOSS\nsecret1\n", 2,
     "standard input ended before the password again line; expected one line each: name, ID, password, password "
     "again"},
};

INSTANTIATE_TEST_SUITE_P(Entries, InitRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// Name and password are as long as allowed and the ID as short as allowed: 46 + 1 + 3 = 50, 6 + 9
// = 15 and 3 characters. The name takes more than 50 bytes, so a limit counted in bytes would
// refuse it.
TEST_F(InitTest, AcceptsTheLimitsCountedInCharactersAndMatchesEntriesIgnoringCase) {
    // 50 characters, 53 bytes of UTF-8.
    const std::string name = std::string(46, 'n') + " \xc3\xa9t\xc3\xa9";
    const auto run = RunAdmin({"init", "--file", File().string()}, name + "\nabc\nsecret123456789\nSECRET123456789\n");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto users = ReadUserFile(File());
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].id, "ABC");
    // Upper-casing must reach the accented letters as well, and each is stored as the single
    // Windows-1252 byte C9.
    EXPECT_EQ(users[0].name, std::string(46, 'N') + " \xc9T\xc9");
    EXPECT_EQ(users[0].passwordText.substr(0, 17), "SECRET123456789|5");
}

// Both out and err are only the beginnings of the expected texts, so later parts of the help can
// change freely. An empty string means that the stream must stay empty.
struct UsageCase {
    const char* name;
    std::vector<std::string> arguments;
    int exitCode;
    const char* out;
    const char* err;
};

class UsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageTest, ExitCodeAndTexts) {
    const auto run = RunAdmin(GetParam().arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode);
    EXPECT_EQ(run.out.substr(0, std::string(GetParam().out).size()), GetParam().out);
    EXPECT_EQ(run.err.substr(0, std::string(GetParam().err).size()), GetParam().err);
    // An empty beginning matches any text, so the comparison above proves nothing for it and
    // silence needs this check of its own.
    if (std::string(GetParam().out).empty()) {
        EXPECT_EQ(run.out, "");
    }
    if (std::string(GetParam().err).empty()) {
        EXPECT_EQ(run.err, "");
    }
}

// Help that was asked for goes to standard output and ends with 0; a mistaken command line goes to
// standard error and ends with 2. The option --yes belongs to delete, so list must reject it
// rather than accept any option known to the tool.
const UsageCase kUsage[] = {
    {"NoCommand", {}, 2, "", "Usage: tallowick-admin COMMAND [OPTIONS]\n"},
    {"UnknownCommand", {"frobnicate"}, 2, "", "tallowick-admin: unknown command frobnicate\nUsage:"},
    {"Help", {"--help"}, 0, "Usage: tallowick-admin COMMAND [OPTIONS]\n\nCommands:\n  tallowick-admin init", ""},
    {"InitHelp", {"init", "--help"}, 0, "Usage: tallowick-admin init [--file PATH]\n\nCreates a new user file", ""},
    {"ImportHelp",
     {"import", "-h"},
     0,
     "Usage: tallowick-admin import [--file TARGET] [--dry-run] [--replace] [--csv] LEGACY\n",
     ""},
    {"UnknownOption",
     {"list", "--yes"},
     2,
     "",
     "tallowick-admin: list: unknown option --yes\nUsage: tallowick-admin list [--file PATH] [--json]\n"
     "Try \"tallowick-admin list --help\".\n"},
    {"FileWithoutPath", {"check", "--file"}, 2, "", "tallowick-admin: check: --file needs a path\n"},
    {"MissingID", {"passwd"}, 2, "", "tallowick-admin: passwd: too few arguments\n"},
    {"ExtraArgument", {"init", "now"}, 2, "", "tallowick-admin: init: unexpected argument now\n"},
};

INSTANTIATE_TEST_SUITE_P(CommandLine, UsageTest, ::testing::ValuesIn(kUsage),
                         [](const auto& info) { return std::string(info.param.name); });

// Opening a missing database can easily create an empty one, as SQLite does by default. Each
// command must therefore name init as the way to make the file and leave the path empty, even
// delete, which opens it to write.
TEST(MissingFileTest, CommandsOnAFileThatDoesNotExistFailWithThree) {
    TempFolder folder;
    const auto file = (folder / "password.mdb").string();
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"list", "--file", file}, {"check", "--file", file}, {"delete", "--yes", "--file", file, "ADMIN"}}) {
        const auto run = RunAdmin(arguments);
        EXPECT_EQ(run.exitCode, 3) << arguments[0];
        EXPECT_EQ(run.err, "tallowick-admin: there is no user file " + file + "; \"tallowick-admin init --file " +
                               file + "\" creates one\n");
        EXPECT_FALSE(std::filesystem::exists(file));
    }
}

} // namespace
} // namespace tallowick::testing
