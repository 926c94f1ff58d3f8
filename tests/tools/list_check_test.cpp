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

// Runs the admin program's list, check and show commands on a user file in a temporary folder and
// compares exit code, output and error text with exact expectations. A test first writes its
// starting records with WriteUserFile. Several tests then append rows with Sqlite and Insert,
// which can hold faults or another key phrase. Record numbers in the expected text follow that
// writing order, so moving a row changes the text. Insert uses kKey unless told otherwise, so a
// row is readable only while the program works with that same phrase.
constexpr const char* kKey = "Mariners Lantern";

// Builds an SQL string literal. The text goes from the single-byte code page to UTF-8 first, then
// each apostrophe is doubled, so O'NEIL becomes 'O''NEIL'. Working byte by byte is sound because
// no byte of a multi-byte UTF-8 character equals an apostrophe.
std::string Sql(const Text& text) {
    std::string quoted = "'";
    for (const char c : codepage::ToUtf8(text)) {
        quoted += c == '\'' ? std::string("''") : std::string(1, c);
    }
    return quoted + "'";
}

// A row as the sqlite3 shell inserts it: no help from the program's store.
std::string Insert(const Text& id, const Text& name, const Text& plain, const Text& key = kKey) {
    // The plain text is password|level|last change|expiry, enciphered here as one string before
    // quoting, so the cipher text passes through the same UTF-8 conversion as ID and name. The
    // closing semicolon and newline let callers join several results into one script.
    return "INSERT INTO Passwords(UserID, UserName, Password) VALUES(" + Sql(id) + ", " + Sql(name) + ", " +
           Sql(CryptText(CryptMode::Encipher, key, plain).value()) + ");\n";
}

// ADMIN must stay first: other tests write kUsers[0] alone and count on it being record 1 with
// nothing to report. The second user brings an apostrophe, double quotes, a tab and a backslash,
// the third bytes above 127. A hex escape swallows every hex digit after it, so the letter
// following one must not be A to F, as L, R and P here are not.
const std::vector<FixtureUser> kUsers = {
    {"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"},
    {"O'NEIL", "PAT \"Q\" O'NEIL\tX\\Y", "QUOTE99|3|12/1/2026|3/1/2027"},
    {"M\xdcLLER", "J\xdcRGEN M\xdcLLER", "\xc4PFEL77|2|7/25/2026 2:05:09 PM|10/23/2026 2:05:09 PM"},
};

class ListCheckTest : public ::testing::Test {
protected:
    // The path alone; no file exists there until a test calls WriteUserFile. Tests that need
    // settings put tallowick.ini in the same folder, because the program looks for it beside the
    // user file.
    std::string File() const { return (folder / "password.mdb").string(); }
    // GoogleTest builds a new fixture object for each test, so each one has its own TempFolder and
    // no settings file carries over to the next.
    TempFolder folder;
};

TEST_F(ListCheckTest, ListPrintsOneTabSeparatedLinePerUserInTheStoresOrder) {
    WriteUserFile(File(), kUsers);
    const auto run = RunAdmin({"list", "--file", File()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // The columns are ID, name, level, last change and expiry, with the dates exactly as stored.
    // The tab inside O'NEIL's name comes out as a backslash and a t, so each line keeps exactly
    // four real tabs. The backslash is doubled, so a name that really holds a backslash and a t
    // stays distinct from an escaped tab.
    EXPECT_EQ(run.out, "ADMIN\tSYSTEM ADMINISTRATOR\t5\t11/2/2026 2:05:09 PM\t1/31/2027 2:05:09 PM\n"
                       "O'NEIL\tPAT \"Q\" O'NEIL\\tX\\\\Y\t3\t12/1/2026\t3/1/2027\n"
                       "M\xc3\x9cLLER\tJ\xc3\x9cRGEN M\xc3\x9cLLER\t2\t7/25/2026 2:05:09 PM\t10/23/2026 2:05:09 PM\n");
    EXPECT_EQ(run.err, "");
    // The password is the first field of the same deciphered text that level and dates come from,
    // so a slip in splitting that text could print it.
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
    // An empty list is still a valid JSON array, written on one line, whereas a filled one has its
    // brackets on lines of their own.
    EXPECT_EQ(RunAdmin({"list", "--json", "--file", File()}).out, "[]\n");
    const auto check = RunAdmin({"check", "--file", File()});
    EXPECT_EQ(check.exitCode, 0);
    EXPECT_EQ(check.out, "0 records, no problems\n");
}

TEST_F(ListCheckTest, CheckPassesAWellFormedFile) {
    WriteUserFile(File(), kUsers);
    const auto run = RunAdmin({"check", "--file", File()});
    // An ambiguous expiry is a note and not a problem: it is printed, yet the exit code stays 0
    // and the summary says there are no problems. O'NEIL's last change, 12/1/2026, is just as
    // ambiguous but gets no line, since the note is for expiries only.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // O'NEIL's dates are US dates alone, which day-first conventions also write, for other days.
    EXPECT_EQ(run.out, "record 2 (O'NEIL): the expiry \"3/1/2027\" can mean 2027-01-03 or 2027-03-01; the "
                       "earliest counts\n3 records, no problems\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(ListCheckTest, CheckNotesEveryExpiryThatCanMeanSeveralDatesInRecordOrder) {
    WriteUserFile(File(), {kUsers[0]});
    // These become records 2 to 5. GBDATE has two readings, 11 October and 10 November. BADLEVEL
    // shows that a 24-hour time does not settle 2/11/2026, and that one record can give both a
    // problem and a note. ISODATE has its ambiguity in the last change, and DOTDATE uses dots,
    // which are read day first, so neither gives a line.
    Sqlite(File(), Insert("GBDATE", "N", "SECRET1|2|2026-11-02 14:05:09|10/11/2027") +
                       Insert("BADLEVEL", "N", "SECRET1|9|2026-11-02 14:05:09|2/11/2026 14:05:09") +
                       Insert("ISODATE", "N", "SECRET1|2|11/10/2026|2027-10-11") +
                       Insert("DOTDATE", "N", "SECRET1|2|2026-11-02 14:05:09|10.11.2027"));
    const auto run = RunAdmin({"check", "--file", File()});
    // The level of record 3 alone causes the failure; the two notes do not count, hence 5 records
    // and 1 problem.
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

// Every date form the readers know, and some they refuse, as stored by earlier versions and other
// tools: list, list --json and check must print exactly this, whatever makes them fast.
const std::vector<FixtureUser> kDateForms = {
    {"ISOTIME", "N", "SECRET1|1|2026-11-02 14:05:09|2027-01-31 14:05:09"},
    {"ISODATE", "N", "SECRET1|2|2026-12-01|2027-03-01"},
    {"ISOT", "N", "SECRET1|3|2026-11-02T14:05:09|2027-01-31T00:00:00"},
    {"ISOSPACED", "N", "SECRET1|4| 2026-11-02 14:05:09 |2027-02-30"},
    {"USTIME", "N", "SECRET1|5|12/1/2026 12:00:01 AM|12/31/2026 11:59:59 PM"},
    {"USDATE", "N", "SECRET1|1|12/12/2027|3/1/2027"},
    {"GBTIME", "N", "SECRET1|2|02/11/2026 14:05:09|01/12/2026"},
    {"DETIME", "N", "SECRET1|3|02.11.2026 14:05:09|01.12.2026"},
    {"ESTIME", "N", "SECRET1|4|2/11/2026 14:05:09|22/11/2026 14:05:09"},
    {"SQTIME", "N", "SECRET1|5|2.11.2026 2:05:09 E PASDITES|2.11.2026 9:05:09 PARADITES"},
    {"NLTIME", "N", "SECRET1|1|02-11-2026 14:05:09|11/12/2027 14:05:09"},
    {"DKTIME", "N", "SECRET1|2|02.11.2026 14.05.09|03.01.2027"},
    {"HRTIME", "N", "SECRET1|3|02. 11. 2026. 14:05:09|2026. 03. 04."},
    {"CATIME", "N", "SECRET1|4|2026-11-02 14 h 05 min 09 s|31/01/2027"},
    {"JPDATE", "N", "SECRET1|5|2026/11/02|1/31/2027 2:05:09 AM"},
    {"REFUSED", "N", "SECRET1|1|13/45/2026 9:00:00 AM|31/31/2027"},
    {"GARBAGE", "N", "SECRET1|2|garbage|11/2/26"},
};

TEST_F(ListCheckTest, ListJsonAndCheckPrintTheSameForEveryDateForm) {
    WriteUserFile(File(), kDateForms);
    const auto list = RunAdmin({"list", "--file", File()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    // Leading and trailing spaces are printed as \x20 so they can be seen, while the space between
    // date and time stays as it is. Dates that cannot be read, such as 31/31/2027, are listed as
    // stored and do not change the exit code.
    EXPECT_EQ(list.out, "ISOTIME\tN\t1\t2026-11-02 14:05:09\t2027-01-31 14:05:09\n"
                        "ISODATE\tN\t2\t2026-12-01\t2027-03-01\n"
                        "ISOT\tN\t3\t2026-11-02T14:05:09\t2027-01-31T00:00:00\n"
                        "ISOSPACED\tN\t4\t\\x202026-11-02 14:05:09\\x20\t2027-02-30\n"
                        "USTIME\tN\t5\t12/1/2026 12:00:01 AM\t12/31/2026 11:59:59 PM\n"
                        "USDATE\tN\t1\t12/12/2027\t3/1/2027\n"
                        "GBTIME\tN\t2\t02/11/2026 14:05:09\t01/12/2026\n"
                        "DETIME\tN\t3\t02.11.2026 14:05:09\t01.12.2026\n"
                        "ESTIME\tN\t4\t2/11/2026 14:05:09\t22/11/2026 14:05:09\n"
                        "SQTIME\tN\t5\t2.11.2026 2:05:09 E PASDITES\t2.11.2026 9:05:09 PARADITES\n"
                        "NLTIME\tN\t1\t02-11-2026 14:05:09\t11/12/2027 14:05:09\n"
                        "DKTIME\tN\t2\t02.11.2026 14.05.09\t03.01.2027\n"
                        "HRTIME\tN\t3\t02. 11. 2026. 14:05:09\t2026. 03. 04.\n"
                        "CATIME\tN\t4\t2026-11-02 14 h 05 min 09 s\t31/01/2027\n"
                        "JPDATE\tN\t5\t2026/11/02\t1/31/2027 2:05:09 AM\n"
                        "REFUSED\tN\t1\t13/45/2026 9:00:00 AM\t31/31/2027\n"
                        "GARBAGE\tN\t2\tgarbage\t11/2/26\n");
    const auto json = RunAdmin({"list", "--json", "--file", File()});
    EXPECT_EQ(json.exitCode, 0) << json.err;
    // Some rules these rows pin down: 02/11/2026 14:05:09, with its leading zero and 24-hour time,
    // is 2 November without doubt, yet 2/11/2026 14:05:09 is ambiguous and gives 11 February. A
    // bare 01/12/2026 stays ambiguous despite its zero. 12/12/2027 is not, as both readings are
    // the same day, nor is 31/01/2027, as there is no month 31. An unreadable date gives null with
    // the flag false, and deciphers stays true because it does not depend on the dates.
    EXPECT_EQ(json.out,
              "[\n"
              "{\"id\":\"ISOTIME\",\"name\":\"N\",\"level\":\"1\",\"lastChange\":\"2026-11-02 "
              "14:05:09\",\"expires\":\"2027-01-31 "
              "14:05:09\",\"lastChangeISO\":\"2026-11-02T14:05:09\",\"lastChangeAmbiguous\":false,\"expiresISO\":"
              "\"2027-01-31T14:05:09\",\"expiresAmbiguous\":false,\"deciphers\":true},\n"
              "{\"id\":\"ISODATE\",\"name\":\"N\",\"level\":\"2\",\"lastChange\":\"2026-12-01\",\"expires\":\"2027-03-"
              "01\",\"lastChangeISO\":\"2026-12-01T00:00:00\",\"lastChangeAmbiguous\":false,\"expiresISO\":\"2027-03-"
              "01T00:00:00\",\"expiresAmbiguous\":false,\"deciphers\":true},\n"
              "{\"id\":\"ISOT\",\"name\":\"N\",\"level\":\"3\",\"lastChange\":\"2026-11-02T14:05:09\",\"expires\":"
              "\"2027-01-31T00:00:00\",\"lastChangeISO\":\"2026-11-02T14:05:09\",\"lastChangeAmbiguous\":false,"
              "\"expiresISO\":\"2027-01-31T00:00:00\",\"expiresAmbiguous\":false,\"deciphers\":true},\n"
              "{\"id\":\"ISOSPACED\",\"name\":\"N\",\"level\":\"4\",\"lastChange\":\" 2026-11-02 14:05:09 "
              "\",\"expires\":\"2027-02-30\",\"lastChangeISO\":\"2026-11-02T14:05:09\",\"lastChangeAmbiguous\":false,"
              "\"expiresISO\":null,\"expiresAmbiguous\":false,\"deciphers\":true},\n"
              "{\"id\":\"USTIME\",\"name\":\"N\",\"level\":\"5\",\"lastChange\":\"12/1/2026 12:00:01 "
              "AM\",\"expires\":\"12/31/2026 11:59:59 "
              "PM\",\"lastChangeISO\":\"2026-12-01T00:00:01\",\"lastChangeAmbiguous\":false,\"expiresISO\":\"2026-12-"
              "31T23:59:59\",\"expiresAmbiguous\":false,\"deciphers\":true},\n"
              "{\"id\":\"USDATE\",\"name\":\"N\",\"level\":\"1\",\"lastChange\":\"12/12/2027\",\"expires\":\"3/1/"
              "2027\",\"lastChangeISO\":\"2027-12-12T00:00:00\",\"lastChangeAmbiguous\":false,\"expiresISO\":\"2027-01-"
              "03T00:00:00\",\"expiresAmbiguous\":true,\"deciphers\":true},\n"
              "{\"id\":\"GBTIME\",\"name\":\"N\",\"level\":\"2\",\"lastChange\":\"02/11/2026 "
              "14:05:09\",\"expires\":\"01/12/"
              "2026\",\"lastChangeISO\":\"2026-11-02T14:05:09\",\"lastChangeAmbiguous\":false,\"expiresISO\":\"2026-01-"
              "12T00:00:00\",\"expiresAmbiguous\":true,\"deciphers\":true},\n"
              "{\"id\":\"DETIME\",\"name\":\"N\",\"level\":\"3\",\"lastChange\":\"02.11.2026 "
              "14:05:09\",\"expires\":\"01.12.2026\",\"lastChangeISO\":\"2026-11-02T14:05:09\",\"lastChangeAmbiguous\":"
              "false,\"expiresISO\":\"2026-12-01T00:00:00\",\"expiresAmbiguous\":false,\"deciphers\":true},\n"
              "{\"id\":\"ESTIME\",\"name\":\"N\",\"level\":\"4\",\"lastChange\":\"2/11/2026 "
              "14:05:09\",\"expires\":\"22/11/2026 "
              "14:05:09\",\"lastChangeISO\":\"2026-02-11T14:05:09\",\"lastChangeAmbiguous\":true,\"expiresISO\":\"2026-"
              "11-22T14:05:09\",\"expiresAmbiguous\":false,\"deciphers\":true},\n"
              "{\"id\":\"SQTIME\",\"name\":\"N\",\"level\":\"5\",\"lastChange\":\"2.11.2026 2:05:09 E "
              "PASDITES\",\"expires\":\"2.11.2026 9:05:09 "
              "PARADITES\",\"lastChangeISO\":\"2026-11-02T14:05:09\",\"lastChangeAmbiguous\":false,\"expiresISO\":null,"
              "\"expiresAmbiguous\":false,\"deciphers\":true},\n"
              "{\"id\":\"NLTIME\",\"name\":\"N\",\"level\":\"1\",\"lastChange\":\"02-11-2026 "
              "14:05:09\",\"expires\":\"11/12/2027 "
              "14:05:09\",\"lastChangeISO\":\"2026-11-02T14:05:09\",\"lastChangeAmbiguous\":false,\"expiresISO\":"
              "\"2027-11-12T14:05:09\",\"expiresAmbiguous\":true,\"deciphers\":true},\n"
              "{\"id\":\"DKTIME\",\"name\":\"N\",\"level\":\"2\",\"lastChange\":\"02.11.2026 "
              "14.05.09\",\"expires\":\"03.01.2027\",\"lastChangeISO\":\"2026-11-02T14:05:09\",\"lastChangeAmbiguous\":"
              "false,\"expiresISO\":\"2027-01-03T00:00:00\",\"expiresAmbiguous\":false,\"deciphers\":true},\n"
              "{\"id\":\"HRTIME\",\"name\":\"N\",\"level\":\"3\",\"lastChange\":\"02. 11. 2026. "
              "14:05:09\",\"expires\":\"2026. 03. "
              "04.\",\"lastChangeISO\":\"2026-11-02T14:05:09\",\"lastChangeAmbiguous\":false,\"expiresISO\":\"2026-03-"
              "04T00:00:00\",\"expiresAmbiguous\":false,\"deciphers\":true},\n"
              "{\"id\":\"CATIME\",\"name\":\"N\",\"level\":\"4\",\"lastChange\":\"2026-11-02 14 h 05 min 09 "
              "s\",\"expires\":\"31/01/"
              "2027\",\"lastChangeISO\":\"2026-11-02T14:05:09\",\"lastChangeAmbiguous\":false,\"expiresISO\":\"2027-01-"
              "31T00:00:00\",\"expiresAmbiguous\":false,\"deciphers\":true},\n"
              "{\"id\":\"JPDATE\",\"name\":\"N\",\"level\":\"5\",\"lastChange\":\"2026/11/02\",\"expires\":\"1/31/2027 "
              "2:05:09 "
              "AM\",\"lastChangeISO\":\"2026-11-02T00:00:00\",\"lastChangeAmbiguous\":false,\"expiresISO\":\"2027-01-"
              "31T02:05:09\",\"expiresAmbiguous\":false,\"deciphers\":true},\n"
              "{\"id\":\"REFUSED\",\"name\":\"N\",\"level\":\"1\",\"lastChange\":\"13/45/2026 9:00:00 "
              "AM\",\"expires\":\"31/31/"
              "2027\",\"lastChangeISO\":null,\"lastChangeAmbiguous\":false,\"expiresISO\":null,\"expiresAmbiguous\":"
              "false,\"deciphers\":true},\n"
              "{\"id\":\"GARBAGE\",\"name\":\"N\",\"level\":\"2\",\"lastChange\":\"garbage\",\"expires\":\"11/2/"
              "26\",\"lastChangeISO\":null,\"lastChangeAmbiguous\":false,\"expiresISO\":null,\"expiresAmbiguous\":"
              "false,\"deciphers\":true}\n"
              "]\n");
    const auto check = RunAdmin({"check", "--file", File()});
    EXPECT_EQ(check.exitCode, 1) << check.err;
    // Six problems come from four records: one each from 4 and 10, two each from 16 and 17, with
    // the last change before the expiry. The three lines for records 6, 7 and 11 are notes and are
    // not counted. The ambiguous last change of record 9 gives no line.
    EXPECT_EQ(check.out,
              "record 4 (ISOSPACED): the expiry \"2027-02-30\" does not read back as a date-time\n"
              "record 6 (USDATE): the expiry \"3/1/2027\" can mean 2027-01-03 or 2027-03-01; the earliest counts\n"
              "record 7 (GBTIME): the expiry \"01/12/2026\" can mean 2026-01-12 or 2026-12-01; the earliest counts\n"
              "record 10 (SQTIME): the expiry \"2.11.2026 9:05:09 PARADITES\" does not read back as a date-time\n"
              "record 11 (NLTIME): the expiry \"11/12/2027 14:05:09\" can mean 2027-11-12 or 2027-12-11; the earliest "
              "counts\n"
              "record 16 (REFUSED): the last change \"13/45/2026 9:00:00 AM\" does not read back as a date-time\n"
              "record 16 (REFUSED): the expiry \"31/31/2027\" does not read back as a date-time\n"
              "record 17 (GARBAGE): the last change \"garbage\" does not read back as a date-time\n"
              "record 17 (GARBAGE): the expiry \"11/2/26\" does not read back as a date-time\n"
              "17 records, 6 problems\n");
    EXPECT_EQ(check.err, "");
}

// One faulty row and the single complaint that check must make about it.
struct Damage {
    Text id;
    Text name;
    // The Password field before Insert enciphers it, so a fault here is found only after
    // deciphering.
    Text plain;
    // Only the part after the record number and ID; the test puts that prefix in front, so it must
    // not be repeated here.
    std::string problem;
};

TEST_F(ListCheckTest, CheckReportsEveryDamagedRecordOnALineOfItsOwn) {
    // Level and dates that give neither a problem nor a note, so rows using it are reported for
    // their ID or name alone.
    const Text good = "SECRET1|2|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM";
    // Each row must cause exactly one line, or the totals below no longer hold. That is why
    // BADDATE's expiry is 1/31/2027, which has one reading. LEVEL55 shows that the whole level is
    // compared, not its first digit. In FOURBARS the split ends at the third bar, so the rest,
    // 1/31/2027|X, is taken as the expiry. The ID admin differs from record 1 only in case and
    // still counts as a duplicate. The ID and name lengths lie one past their limits.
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
    // ADMIN is record 1, so the first damaged row is record 2. The twelve rows take 2 to 13 and
    // the NULL row takes 14, which leaves number at 15.
    long number = 2;
    for (const Damage& damage : damages) {
        // Script and expected text grow in the same pass, so a row added to the table needs no
        // other change.
        sql += Insert(damage.id, damage.name, damage.plain);
        expected +=
            "record " + std::to_string(number++) + " (" + codepage::ToUtf8(damage.id) + "): " + damage.problem + "\n";
    }
    // Written by hand because Insert always stores an enciphered string and cannot produce NULL.
    // The field is reported like a text without bars, and the run goes on to its summary.
    sql += "INSERT INTO Passwords VALUES('NULLPW', 'N', NULL);\n";
    expected += "record " + std::to_string(number++) +
                " (NULLPW): the Password field does not decipher into a PasswordText (0 \"|\" where 3 are needed)\n";
    Sqlite(File(), sql);
    // Taken after the rows are inserted, as inserting changes the file; the comparison at the end
    // then shows that check itself wrote nothing.
    const std::string before = FileBytes(File());

    const auto run = RunAdmin({"check", "--file", File()});
    EXPECT_EQ(run.exitCode, 1);
    // With number at 15 this expects 14 records and 13 problems, since each record but ADMIN has
    // one.
    EXPECT_EQ(run.out,
              expected + std::to_string(number - 1) + " records, " + std::to_string(number - 2) + " problems\n");
    EXPECT_EQ(run.err, "");
    ExpectNoSecret(run, "SECRET1");
    EXPECT_EQ(FileBytes(File()), before);
}

TEST_F(ListCheckTest, CheckSaysHowToSetTheKeyPhraseWhenMostRecordsDoNotDecipher) {
    // ADMIN and JSMITH are written in another phrase and MGR01 in the default one. Without a
    // tallowick.ini, two of three records fail to decipher, which is enough for the advice about
    // most records.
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
    // Searched for rather than compared whole, because the output also holds the summary checked
    // below.
    EXPECT_NE(run.out.find(hint), std::string::npos) << run.out;
    const std::string summary = "3 records, 2 problems\n";
    // Must stop the test on failure: with an output shorter than the summary, the unsigned
    // subtraction below would wrap around and substr would throw.
    ASSERT_GE(run.out.size(), summary.size());
    EXPECT_EQ(run.out.substr(run.out.size() - summary.size()), summary);

    // The temporary stream closes at the end of this statement, so the settings are on disk before
    // the next run. KeyPhrase is accepted here even without a section heading.
    std::ofstream(folder / "tallowick.ini") << "KeyPhrase=Harbour Light\n";
    const auto keyed = RunAdmin({"check", "--file", File()});
    EXPECT_EQ(keyed.out.find("Most records"), std::string::npos) << keyed.out;
    // Now only MGR01 is in a different phrase. An output that begins with record 3 proves that
    // records 1 and 2 gave no line.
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
    // Without a key argument Insert uses kKey, while the settings written next name the phrase of
    // the other six, so this row alone cannot be read.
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
        // The option goes right after the command name, giving show --file, the path, then late7.
        // For check and list that position is the end of the vector, which is a valid place to
        // insert. The arguments are copied first because the table is const.
        arguments.insert(arguments.begin() + 1, {"--file", File()});
        const auto run = RunAdmin(arguments);
        // This includes list, which exits with 0 when dates are unreadable but not when a record
        // does not decipher.
        EXPECT_NE(run.exitCode, 0);
        // Both streams are joined because the commands need not report the record on the same one,
        // and the unwanted advice must be on neither.
        const std::string said = run.out + run.err;
        EXPECT_NE(said.find(c.namesRecord7), std::string::npos) << said;
        EXPECT_EQ(said.find("Most records do not decipher"), std::string::npos) << said;
        EXPECT_EQ(said.find("Remove KeyPhrase"), std::string::npos) << said;
        EXPECT_EQ(said.find("Set the phrase that wrote it"), std::string::npos) << said;
    }
    // The ID is typed in lower case, found regardless of case, and reported as stored. Six of
    // seven records decipher, so the message keeps the current phrase and offers to rewrite this
    // one record.
    const auto shown = RunAdmin({"show", "--file", File(), "late7"});
    EXPECT_EQ(shown.err, "tallowick-admin: the Password field of LATE7 does not decipher into a PasswordText, so "
                         "its level and dates are unknown\nMost records decipher with the current key phrase, so it "
                         "stays: this record was written with another one. \"tallowick-admin add --yes\" rewrites "
                         "it whole.\n");
}

} // namespace
} // namespace tallowick::testing
