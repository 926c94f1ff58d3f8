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
    const std::string before = FileBytes(File());
    const auto run = Rekey("Harbour Light\nHarbour Light\n", {"--dry-run"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "dry run, nothing changed: rekey would encipher the 3 records anew with the new key phrase "
                       "and write it as KeyPhrase into " +
                           Ini().string() + "\n");
    EXPECT_EQ(FileBytes(File()), before);
    EXPECT_FALSE(std::filesystem::exists(Ini()));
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
        const std::string before = FileBytes(File());
        const auto run = Rekey(c.input);
        EXPECT_EQ(run.exitCode, c.exitCode);
        ASSERT_GE(run.err.size(), c.errEnd.size()) << run.err;
        EXPECT_EQ(run.err.substr(run.err.size() - c.errEnd.size()), c.errEnd);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(FileBytes(File()), before);
        EXPECT_FALSE(std::filesystem::exists(Ini()));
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

} // namespace
} // namespace tallowick::testing
