// list and check on real user files, the damaged ones seeded through the sqlite3 shell.
#include "AdminExpect.h"
#include "AdminRunner.h"

#include "records/CryptText.h"
#include "support/TempFolder.h"
#include "support/UserFileFixture.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tallowick::testing {
namespace {

constexpr const char* kKey = "Mariners Lantern";

std::string Sql(const Text& text) {
    std::string quoted = "'";
    for (const char c : codepage::ToUtf8(text)) {
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return quoted + "'";
}

// A row as the sqlite3 shell inserts it: no help from the program's store.
std::string Insert(const Text& id, const Text& name, const Text& plain, const Text& key = kKey) {
    return "INSERT INTO Passwords(UserID, UserName, Password) VALUES(" + Sql(id) + ", " + Sql(name) + ", " +
           Sql(CryptText("E", key, plain).value()) + ");\n";
}

const std::vector<FixtureUser> kUsers = {
    {"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"},
    {"O'NEIL", "PAT \"Q\" O'NEIL\tX\\Y", "QUOTE99|3|12/1/2026|3/1/2027"},
    {"M\xdcLLER", "J\xdcRGEN M\xdcLLER", "\xc4PFEL77|2|7/25/2026 2:05:09 PM|10/23/2026 2:05:09 PM"},
};

class ListCheckTest : public ::testing::Test {
protected:
    std::string File() const { return (folder / "password.mdb").string(); }
    TempFolder folder;
};

TEST_F(ListCheckTest, ListPrintsOneTabSeparatedLinePerUserInTheStoresOrder) {
    WriteUserFile(File(), kUsers);
    const auto run = RunAdmin({"list", "--file", File()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "ADMIN\tSYSTEM ADMINISTRATOR\t5\t11/2/2026 2:05:09 PM\t1/31/2027 2:05:09 PM\n"
                       "O'NEIL\tPAT \"Q\" O'NEIL\\tX\\\\Y\t3\t12/1/2026\t3/1/2027\n"
                       "M\xc3\x9cLLER\tJ\xc3\x9cRGEN M\xc3\x9cLLER\t2\t7/25/2026 2:05:09 PM\t10/23/2026 2:05:09 PM\n");
    EXPECT_EQ(run.err, "");
    ExpectNoSecret(run, "LANTERN9");
    ExpectNoSecret(run, "QUOTE99");
}

TEST_F(ListCheckTest, ListJsonEscapesQuotesBackslashesAndControls) {
    WriteUserFile(File(), kUsers);
    const auto run = RunAdmin({"list", "--json", "--file", File()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "[\n"
                       "{\"id\":\"ADMIN\",\"name\":\"SYSTEM ADMINISTRATOR\",\"level\":\"5\","
                       "\"lastChange\":\"11/2/2026 2:05:09 PM\",\"expires\":\"1/31/2027 2:05:09 PM\","
                       "\"lastChangeISO\":\"2026-11-02T14:05:09\",\"lastChangeAmbiguous\":false,"
                       "\"expiresISO\":\"2027-01-31T14:05:09\",\"expiresAmbiguous\":false,\"deciphers\":true},\n"
                       "{\"id\":\"O'NEIL\",\"name\":\"PAT \\\"Q\\\" O'NEIL\\u0009X\\\\Y\",\"level\":\"3\","
                       "\"lastChange\":\"12/1/2026\",\"expires\":\"3/1/2027\","
                       "\"lastChangeISO\":\"2026-01-12T00:00:00\",\"lastChangeAmbiguous\":true,"
                       "\"expiresISO\":\"2027-01-03T00:00:00\",\"expiresAmbiguous\":true,\"deciphers\":true},\n"
                       "{\"id\":\"M\xc3\x9cLLER\",\"name\":\"J\xc3\x9cRGEN M\xc3\x9cLLER\",\"level\":\"2\","
                       "\"lastChange\":\"7/25/2026 2:05:09 PM\",\"expires\":\"10/23/2026 2:05:09 PM\","
                       "\"lastChangeISO\":\"2026-07-25T14:05:09\",\"lastChangeAmbiguous\":false,"
                       "\"expiresISO\":\"2026-10-23T14:05:09\",\"expiresAmbiguous\":false,\"deciphers\":true}\n"
                       "]\n");
}

TEST_F(ListCheckTest, AnEmptyFileListsNothingAndChecksClean) {
    WriteUserFile(File(), {});
    EXPECT_EQ(RunAdmin({"list", "--file", File()}).out, "");
    EXPECT_EQ(RunAdmin({"list", "--json", "--file", File()}).out, "[]\n");
    const auto check = RunAdmin({"check", "--file", File()});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.out, "0 records, no problems\n");
}

TEST_F(ListCheckTest, CheckPassesAWellFormedFile) {
    WriteUserFile(File(), kUsers);
    const auto run = RunAdmin({"check", "--file", File()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // O'NEIL's dates are US dates alone, which day-first conventions also write, for other days.
    EXPECT_EQ(run.out, "record 2 (O'NEIL): the expiry \"3/1/2027\" can mean 2027-01-03 or 2027-03-01; the "
                       "earliest counts\n3 records, no problems\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(ListCheckTest, CheckNotesEveryExpiryThatCanMeanSeveralDatesInRecordOrder) {
    WriteUserFile(File(), {kUsers[0]});
    Sqlite(File(), Insert("GBDATE", "N", "SECRET1|2|2026-11-02 14:05:09|10/11/2027") +
                       Insert("BADLEVEL", "N", "SECRET1|9|2026-11-02 14:05:09|2/11/2026 14:05:09") +
                       Insert("ISODATE", "N", "SECRET1|2|11/10/2026|2027-10-11") +
                       Insert("DOTDATE", "N", "SECRET1|2|2026-11-02 14:05:09|10.11.2027"));
    const auto run = RunAdmin({"check", "--file", File()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "record 2 (GBDATE): the expiry \"10/11/2027\" can mean 2027-10-11 or 2027-11-10; the "
                       "earliest counts\n"
                       "record 3 (BADLEVEL): the level \"9\" is not 1 to 5\n"
                       "record 3 (BADLEVEL): the expiry \"2/11/2026 14:05:09\" can mean 2026-02-11 or "
                       "2026-11-02; the earliest counts\n"
                       "5 records, 1 problems\n");
    EXPECT_EQ(run.err, "");
    ExpectNoSecret(run, "SECRET1");
}

struct Damage {
    Text id;
    Text name;
    Text plain;
    std::string problem;
};

TEST_F(ListCheckTest, CheckReportsEveryDamagedRecordOnALineOfItsOwn) {
    const Text good = "SECRET1|2|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM";
    const Damage damages[] = {
        {"NOBAR", "N", "JUSTTEXT",
         "the Password field does not decipher into a PasswordText (0 \"|\" where 3 are needed)"},
        {"ONEBAR", "N", "SECRET1|5",
         "the Password field does not decipher into a PasswordText (1 \"|\" where 3 are needed)"},
        {"TWOBARS", "N", "SECRET1|5|11/2/2026 2:05:09 PM",
         "the Password field does not decipher into a PasswordText (2 \"|\" where 3 are needed)"},
        {"LEVEL7", "N", "SECRET1|7|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM", "the level \"7\" is not 1 to 5"},
        {"LEVEL55", "N", "SECRET1|55|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM", "the level \"55\" is not 1 to 5"},
        {"NOLEVEL", "N", "SECRET1||11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM", "the level \"\" is not 1 to 5"},
        {"BADDATE", "N", "SECRET1|2|13/45/2026 9:00:00 AM|1/31/2027",
         "the last change \"13/45/2026 9:00:00 AM\" does not read back as a date-time"},
        {"FOURBARS", "N", "SECRET1|2|11/2/2026|1/31/2027|X",
         "the expiry \"1/31/2027|X\" does not read back as a date-time"},
        {"admin", "N", good, "the same ID as record 1 (ADMIN)"},
        {"AB", "N", good, "the ID has 2 characters; IDs have 3 to 25"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "N", good, "the ID has 26 characters; IDs have 3 to 25"},
        {"LONGNAME", Text(51, 'N'), good, "the name has 51 characters; names have at most 50"},
    };
    WriteUserFile(File(), {kUsers[0]});
    std::string sql;
    std::string expected;
    long number = 2;
    for (const Damage& damage : damages) {
        sql += Insert(damage.id, damage.name, damage.plain);
        expected +=
            "record " + std::to_string(number++) + " (" + codepage::ToUtf8(damage.id) + "): " + damage.problem + "\n";
    }
    sql += "INSERT INTO Passwords VALUES('NULLPW', 'N', NULL);\n";
    expected += "record " + std::to_string(number++) +
                " (NULLPW): the Password field does not decipher into a PasswordText (0 \"|\" where 3 are needed)\n";
    Sqlite(File(), sql);
    const std::string before = FileBytes(File());

    const auto run = RunAdmin({"check", "--file", File()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out,
              expected + std::to_string(number - 1) + " records, " + std::to_string(number - 2) + " problems\n");
    EXPECT_EQ(run.err, "");
    ExpectNoSecret(run, "SECRET1");
    EXPECT_EQ(FileBytes(File()), before);
}

TEST_F(ListCheckTest, CheckSaysHowToSetTheKeyPhraseWhenMostRecordsDoNotDecipher) {
    WriteUserFile(File(), {kUsers[0]}, "Harbour Light");
    Sqlite(File(),
           Insert("JSMITH", "JOHN SMITH", "HARBOUR1|2|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM", "Harbour Light") +
               Insert("MGR01", "M", "SECRET1|4|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM"));
    const auto run = RunAdmin({"check", "--file", File()});
    EXPECT_EQ(run.exitCode, 1);
    const std::string hint = "Most records do not decipher: the file was probably written with another key phrase.\n"
                             "Set the phrase that wrote it as KeyPhrase in " +
                             (folder / "tallowick.ini").string() +
                             ":\n    [Tallowick]\n    KeyPhrase=the phrase that wrote the file\n";
    EXPECT_NE(run.out.find(hint), std::string::npos) << run.out;
    const std::string summary = "3 records, 2 problems\n";
    ASSERT_GE(run.out.size(), summary.size());
    EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary);

    std::ofstream(folder / "tallowick.ini") << "KeyPhrase=Harbour Light\n";
    const auto keyed = RunAdmin({"check", "--file", File()});
    EXPECT_EQ(keyed.out.find("Most records"), std::string::npos) << keyed.out;
    EXPECT_EQ(keyed.out.substr(0, 9), "record 3 ");
}

// Six records in the site's phrase and a seventh written afterwards in the default one (by a
// program started before the rekey): every command names record 7, and none advises a phrase
// that would make the other six unreadable.
TEST_F(ListCheckTest, AdviceOnTheKeyPhraseIsTrueOfTheWholeFile) {
    std::vector<FixtureUser> six;
    for (int n = 1; n <= 6; ++n) {
        six.push_back({"USER" + std::to_string(n), "NAME " + std::to_string(n),
                       "PASSWORD" + std::to_string(n) + "|2|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM"});
    }
    WriteUserFile(File(), six, "Harbour Light");
    Sqlite(File(), Insert("LATE7", "WRITTEN LATE", "SECRET7|4|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM"));
    std::ofstream(folder / "tallowick.ini") << "[Tallowick]\nKeyPhrase=Harbour Light\n";
    const struct {
        std::vector<std::string> arguments;
        const char* namesRecord7; // in the output or the complaint
    } commands[] = {
        {{"check"}, "record 7 (LATE7)"},
        {{"list"}, "record 7 (LATE7)"},
        {{"show", "late7"}, "the Password field of LATE7 does not decipher"},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.arguments[0]);
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin() + 1, {"--file", File()});
        const auto run = RunAdmin(arguments);
        EXPECT_NE(run.exitCode, 0);
        const std::string said = run.out + run.err;
        EXPECT_NE(said.find(c.namesRecord7), std::string::npos) << said;
        EXPECT_EQ(said.find("Most records do not decipher"), std::string::npos) << said;
        EXPECT_EQ(said.find("Remove KeyPhrase"), std::string::npos) << said;
        EXPECT_EQ(said.find("Set the phrase that wrote it"), std::string::npos) << said;
    }
    const auto shown = RunAdmin({"show", "--file", File(), "late7"});
    EXPECT_EQ(shown.err, "tallowick-admin: the Password field of LATE7 does not decipher into a PasswordText, so "
                         "its level and dates are unknown\nMost records decipher with the current key phrase, so it "
                         "stays: this record was written with another one. \"tallowick-admin add --yes\" rewrites "
                         "it whole.\n");
}

} // namespace
} // namespace tallowick::testing
