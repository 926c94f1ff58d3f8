// import: the legacy Jet 4 fixture through libmdb and through mdb-export's CSV, into new and
// existing files, with dry runs, refusals, a failure injected midway, a copy cut short and a
// CSV with a byte-order mark.
#include "AdminExpect.h"
#include "AdminRunner.h"

#include "records/UserRecords.h"
#include "support/ScriptedWindowing.h"
#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tallowick::testing {
namespace {

const std::string kLegacy = std::string(TALLOWICK_TEST_DATA) + "/password-jet4.mdb";

// The fixture's rows as they must land in the user file: every cipher unchanged.
const std::vector<RawRow> kLegacyRows = {
    {"ADMIN", "SYSTEM ADMINISTRATOR",
     "C858F835E048FF3C 6A29B79C481D57AC7B485C592DC6AD674898FDE76E256D1201C2A2F 956ED6CED 569FA5BFF50F847CD8CAE92"},
    {"JSMITH", "JOHN SMITH",
     " 5 020 02B14 C2C2E8AF0 C53F742 758C796BA99D76FDB7F9482D363F72D 8EA51E161F942173B 1 17FD867E846 4533EEF4F"},
    {"MGR01", "MARIA GONZ\xc3\x81LEZ",
     "109988BC6BD974D92579B991AE94ACA9B5A8BB83CA92A9AB93ED52EA65C16A94AB96A4A4BE83D073D62D 152E267F946181C5DDF44"},
    {"GUEST", "", "FF1A3EF855CA7DB0922F2CC994B284C79887D67BD83B B48 A19 756E66A"},
    {"O'NEIL", "PAT O'NEIL",
     " 11F1516 3263A 1 E6191A3BA9DAAABB3AE81C58CD06EEC51AB97B1BF64D4233A2436152D31 444 8 876D16CD575D77FD242FD"},
    {"SUP,ERV", "COMMA IN ID",
     "4DDD4CEB50FF54F45BF76782DD7BCF70F169F859E669FE4B 81D1B2A D59CC688AF647 850112624257CD062F257E956E86FEE4DF3"},
};

// Expected output of "list": ID, name, level and two dates, parted by tabs, the last being the
// expiry. GUEST's empty name leaves two tabs side by side. The expiry is 90 days after the first
// date, as from 11/2/2026 to 1/31/2027.
const char* const kLegacyList = "ADMIN\tSYSTEM ADMINISTRATOR\t5\t11/2/2026 2:05:09 PM\t1/31/2027 2:05:09 PM\n"
                                "JSMITH\tJOHN SMITH\t2\t10/3/2026 2:05:09 PM\t1/1/2027 2:05:09 PM\n"
                                "MGR01\tMARIA GONZ\xc3\x81LEZ\t4\t7/25/2026 2:05:09 PM\t10/23/2026 2:05:09 PM\n"
                                "GUEST\t\t1\t12/1/2026\t3/1/2027\n"
                                "O'NEIL\tPAT O'NEIL\t3\t11/2/2026 2:05:09 PM\t1/31/2027 2:05:09 PM\n"
                                "SUP,ERV\tCOMMA IN ID\t3\t11/2/2026 2:05:09 PM\t1/31/2027 2:05:09 PM\n";

// One line per record in the order of the source, then the counts. It fits only a target that
// holds none of these IDs.
const char* const kAllImported = "imported ADMIN\nimported JSMITH\nimported MGR01\nimported GUEST\nimported O'NEIL\n"
                                 "imported SUP,ERV\n6 imported, 0 replaced, 0 skipped\n";

// GUEST's legacy dates are US dates alone, which day-first conventions also write, for other days.
const char* const kGuestNote =
    "record 4 (GUEST): the expiry \"3/1/2027\" can mean 2027-01-03 or 2027-03-01; the earliest counts\n";
// It shares its ID with a legacy record but differs in name and password, so a skipped row can be
// told from a replaced one.
const FixtureUser kLocalAdmin{"ADMIN", "LOCAL ADMIN", "LOCAL123|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"};
// The lower-case ID has to match the legacy JSMITH, which shows that IDs are compared without
// regard to case.
const FixtureUser kLocalSmith{"jsmith", "LOCAL JOHN", "LOCAL456|2|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"};

constexpr const char* kSkipped = ": the target has this ID already (--replace replaces it)\n";

// How a test hands the legacy file to the tool.
enum class Source { Mdb, CsvFile, CsvStdin };

// Each TEST_P below runs once per Source, and GoogleTest builds a new fixture for each run, so no
// target or exported CSV carries over from one run to the next.
class ImportTest : public ::testing::TestWithParam<Source> {
protected:
    // Only names the path. Tests that need an existing target write it first with WriteUserFile;
    // the others count on its absence.
    std::string Target() const { return (folder / "password.mdb").string(); }

    // Builds the command line around the caller's options: command and target in front, source at
    // the end. With Source::CsvFile, Import({"--replace"}) becomes import --file TARGET --replace
    // --csv FILE.
    RunResult Import(std::vector<std::string> options) {
        options.insert(options.begin(), {"import", "--file", Target()});
        std::string input;
        switch (GetParam()) {
        case Source::Mdb:
            options.push_back(kLegacy);
            break;
        case Source::CsvFile:
            options.insert(options.end(), {"--csv", Csv()});
            break;
        // The "-" makes the tool read standard input, so the exported CSV's bytes are handed over
        // as input. For the other two sources the input stays empty.
        case Source::CsvStdin:
            options.insert(options.end(), {"--csv", "-"});
            input = FileBytes(Csv());
            break;
        }
        return RunAdmin(options, input);
    }

    // Exports the fixture on the first call and gives back the same file afterwards, so a test may
    // call Import twice and SourceName as well without a new export.
    std::string Csv() {
        const auto file = folder / "passwords.csv";
        if (!std::filesystem::exists(file)) {
            const auto exported = RunProgram("/usr/bin/mdb-export", {kLegacy, "Passwords"});
            // An ASSERT cannot stand here, because it returns without a value and this function
            // returns a string. A failed export is recorded and the test goes on.
            EXPECT_EQ(exported.exitCode, 0) << exported.err;
            // Binary mode keeps the exported bytes as they are. The unnamed stream is closed at
            // the end of this statement, so the file is complete before anything reads it.
            std::ofstream(file, std::ios::binary) << exported.out;
        }
        return file.string();
    }

    // The name under which a dry run's first line reports the source: the path given, or "-" for
    // standard input.
    std::string SourceName() {
        return GetParam() == Source::Mdb ? kLegacy : GetParam() == Source::CsvFile ? Csv() : "-";
    }
    std::string Format() const { return GetParam() == Source::Mdb ? "Jet 4" : "CSV"; }

    TempFolder folder;
};

TEST_P(ImportTest, IntoANewFileCopiesEveryCipherAndCheckPasses) {
    const auto run = Import({});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kAllImported);
    EXPECT_EQ(run.err, "");
    // The raw rows are compared with their ciphers undeciphered, along with their order, so an
    // import that stored a password in another enciphered form fails here even if it still
    // deciphers.
    EXPECT_EQ(RawRows(Target()), kLegacyRows);

    const auto check = RunAdmin({"check", "--file", Target()});
    EXPECT_EQ(check.exitCode, 0) << check.out;
    // The note about GUEST is printed but not counted as a problem: the summary still says "no
    // problems" and the exit code is 0.
    EXPECT_EQ(check.out, kGuestNote + std::string("6 records, no problems\n"));
    EXPECT_EQ(RunAdmin({"list", "--file", Target()}).out, kLegacyList);
    // The US dates must read back under any conventions.
    const auto german = RunProgram(AdminBinary(), {"check", "--file", Target()}, "", "de_DE.UTF-8");
    EXPECT_EQ(german.out, kGuestNote + std::string("6 records, no problems\n"));

    const auto users = ReadUserFile(Target());
    // The deciphered text is in Windows-1252, where the first letter is the single byte C4.
    // Password, bar, level and bar make 7 + 1 + 1 + 1 = 10 bytes; UTF-8 would need 11.
    EXPECT_EQ(users[2].passwordText.substr(0, 10), "\xc4PFEL77|4|");
}

TEST_P(ImportTest, IntoAFileWithSomeOfItsIDsSkipsThemThenReplacesThem) {
    WriteUserFile(Target(), {kLocalAdmin, kLocalSmith});
    // Taken from the file as written, so the later comparisons also show that a skipped user's
    // cipher was not touched.
    const auto local = RawRows(Target());

    const auto skipped = Import({});
    EXPECT_EQ(skipped.exitCode, 0) << skipped.err;
    EXPECT_EQ(skipped.out, std::string("skipped ADMIN") + kSkipped + "skipped JSMITH" + kSkipped +
                               "imported MGR01\nimported GUEST\nimported O'NEIL\nimported SUP,ERV\n"
                               "4 imported, 0 replaced, 2 skipped\n");
    std::vector<RawRow> expected = {local[0], local[1]};
    // Starts at the third legacy row, since ADMIN and JSMITH were skipped. The four new rows must
    // follow the two local ones in source order.
    expected.insert(expected.end(), kLegacyRows.begin() + 2, kLegacyRows.end());
    EXPECT_EQ(RawRows(Target()), expected);

    // This runs on the target the first import left. All six IDs are there by now, so the counts
    // become 0 imported and 6 replaced.
    const auto replaced = Import({"--replace"});
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
    EXPECT_EQ(replaced.out, "replaced ADMIN\nreplaced JSMITH\nreplaced MGR01\nreplaced GUEST\nreplaced O'NEIL\n"
                            "replaced SUP,ERV\n0 imported, 6 replaced, 0 skipped\n");
    // A replacement keeps the row's place in the file: the new content is expected at the same
    // index, not at the end.
    expected[0] = kLegacyRows[0];
    // Only name and password come from the legacy record. The ID keeps the spelling the target
    // already had, here in lower case.
    expected[1] = {"jsmith", kLegacyRows[1].name, kLegacyRows[1].password};
    EXPECT_EQ(RawRows(Target()), expected);
    EXPECT_EQ(RunAdmin({"check", "--file", Target()}).exitCode, 0);
}

TEST_P(ImportTest, DryRunLeavesTheFileByteIdentical) {
    WriteUserFile(Target(), {kLocalAdmin, kLocalSmith});
    const std::string before = FileBytes(Target());
    // With --replace, the two local users fall under "would replace" and the other four under
    // "would import", so both kinds of change are tried without being kept.
    const auto run = Import({"--dry-run", "--replace"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, SourceName() + ": " + Format() +
                           ", 6 records in table Passwords\n"
                           "would replace ADMIN\nwould replace JSMITH\nwould import MGR01\nwould import GUEST\n"
                           "would import O'NEIL\nwould import SUP,ERV\n"
                           "dry run, nothing changed: 4 imported, 2 replaced, 0 skipped\n");
    EXPECT_EQ(FileBytes(Target()), before);
    // SQLite names its rollback journal after the database with "-journal" added. One left here
    // would be a trace of a write transaction beside an otherwise unchanged file.
    EXPECT_FALSE(std::filesystem::exists(Target() + "-journal"));
}

// Without a target all six records count as new, and the run must work this out without creating
// an empty user file on the way.
TEST_P(ImportTest, DryRunCreatesNoTarget) {
    const auto run = Import({"--dry-run"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, SourceName() + ": " + Format() +
                           ", 6 records in table Passwords\n"
                           "would import ADMIN\nwould import JSMITH\nwould import MGR01\nwould import GUEST\n"
                           "would import O'NEIL\nwould import SUP,ERV\n"
                           "dry run, nothing changed: 6 imported, 0 replaced, 0 skipped\n");
    EXPECT_FALSE(std::filesystem::exists(Target()));
}

TEST_P(ImportTest, AFailureInTheMiddleLeavesTheTargetAsItWas) {
    WriteUserFile(Target(), {kLocalAdmin});
    // The trigger lets the records before GUEST through and stops the fourth. RAISE(ABORT) undoes
    // only the failing statement, so the rows inserted earlier go away only if the tool rolls back
    // the whole import.
    Sqlite(Target(), "CREATE TRIGGER NoGuest BEFORE INSERT ON Passwords WHEN NEW.UserID = 'GUEST' "
                     "BEGIN SELECT RAISE(ABORT, 'injected failure'); END;");
    // Taken after the trigger is created, because that changes the file too.
    const std::string before = FileBytes(Target());
    const auto run = Import({});
    EXPECT_EQ(run.exitCode, 3);
    // No "imported" line may appear for the records that went in before the failure, since they do
    // not stay.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "tallowick-admin: record 4 (GUEST) cannot be stored: injected failure; nothing was imported\n");
    EXPECT_EQ(FileBytes(Target()), before);

    // The dry run must fail with the same message, trigger text included. It therefore has to try
    // the inserts rather than just compare IDs, and still leave the bytes unchanged.
    const auto dry = Import({"--dry-run"});
    EXPECT_EQ(dry.exitCode, 3);
    EXPECT_EQ(dry.err, run.err);
    EXPECT_EQ(FileBytes(Target()), before);
}

TEST_P(ImportTest, AnotherKeyPhraseIsRefusedWithHowToSetIt) {
    // The key stands here without a [Tallowick] heading, and the test depends on its being read
    // all the same: with the phrase ignored, the fixture would import as it does in the other
    // tests.
    std::ofstream(folder / "tallowick.ini") << "KeyPhrase=Harbour Light\n";
    const auto run = Import({});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    const std::string hint = "Most records do not decipher: the file was probably written with another key phrase.\n"
                             "Set the phrase that wrote it as KeyPhrase in " +
                             (folder / "tallowick.ini").string() +
                             ":\n    [Tallowick]\n    KeyPhrase=the phrase that wrote the file\n";
    // The hint is searched for rather than compared with the whole text, because lines about
    // single records come before it, as the next check shows.
    EXPECT_NE(run.err.find(hint), std::string::npos) << run.err;
    EXPECT_EQ(run.err.substr(0, 9), "record 1 ");
    EXPECT_FALSE(std::filesystem::exists(Target()));
}

// The lambda turns each Source into the ending of the test's name, as in
// Sources/ImportTest.DryRunCreatesNoTarget/Mdb. GoogleTest would otherwise number them, and the
// endings must be unique.
INSTANTIATE_TEST_SUITE_P(Sources, ImportTest, ::testing::Values(Source::Mdb, Source::CsvFile, Source::CsvStdin),
                         [](const auto& info) {
                             return info.param == Source::Mdb       ? "Mdb"
                                    : info.param == Source::CsvFile ? "CsvFile"
                                                                    : "CsvStdin";
                         });

// After the import the program's own lookup finds every user with the old password.
TEST(ImportedUsersTest, EveryUserReadsBackWithTheOldPasswordAndTheCommaIDDeletesAlone) {
    TempFolder folder;
    const auto target = folder / "password.mdb";
    // An ASSERT, because everything below works on the imported file.
    ASSERT_EQ(RunAdmin({"import", "--file", target.string(), kLegacy}).exitCode, 0);

    ScriptedWindowing windowing;
    // The folder holds no tallowick.ini and the module gets default settings, so import and lookup
    // have to agree on the key phrase without either being told one.
    AccessModule module(windowing, Settings{}, folder.path());
    module.UserRecords = CreateDynaset(OpenDatabase(target).value(), "Passwords").value();
    // The passwords and levels the ciphers must give. O'NEIL and SUP,ERV hold a quote and a comma,
    // which a lookup that pastes IDs into query text or splits them at commas would get wrong.
    const struct {
        Text id;
        Text password;
        Text level;
    } users[] = {{"ADMIN", "LANTERN9", "5"}, {"JSMITH", "HARBOUR1", "2"}, {"MGR01", "\xc4PFEL77", "4"},
                 {"GUEST", "WELCOME1", "1"}, {"O'NEIL", "QUOTE99", "3"},  {"SUP,ERV", "COMMA123", "3"}};
    for (const auto& user : users) {
        // ReadUser takes the ID from this member and leaves what it finds in CurrentPassword and
        // CurrentLevel, so the ID must be set before each call.
        module.CurrentUserID = user.id;
        Text unused;
        EXPECT_TRUE(ReadUser(module, true, unused)) << user.id;
        EXPECT_EQ(module.CurrentPassword, user.password);
        EXPECT_EQ(module.CurrentLevel, user.level);
    }
    // Checked once after the loop, so it covers all six lookups: none may have shown a message
    // box, not even the one for the expired MGR01.
    EXPECT_TRUE(windowing.boxes.empty());
    // MGR01's password has expired: the login leads it into the change.
    module.CurrentUserID = "MGR01";
    Text unused;
    // Read again because the loop left the module's fields filled with SUP,ERV, its last user.
    ASSERT_TRUE(ReadUser(module, true, unused));
    // daysTo counts from now to the expiry, so zero or less means that its day has come. On
    // 10/25/2026 an expiry of 10/23/2026 gives -2.
    EXPECT_LE(NowInWholeSeconds().daysTo(*ReadDateTimeText(module.CurrentExpires)), 0);
    // Gives up the open record set before another process changes the same file, so that it cannot
    // stand in the way of the delete.
    module.UserRecords.reset();

    const auto deleted = RunAdmin({"delete", "--yes", "--file", target.string(), "SUP,ERV"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
    EXPECT_EQ(deleted.err, "Delete OK: Delete was successfull.\n");
    // All rows but the last, which is SUP,ERV. Comparing every remaining row shows that the comma
    // in the ID did not make the delete reach any other user.
    std::vector<RawRow> left(kLegacyRows.begin(), kLegacyRows.end() - 1);
    EXPECT_EQ(RawRows(target), left);
}

class CsvProblemTest : public ::testing::Test {
protected:
    std::string Target() const { return (folder / "password.mdb").string(); }
    // Writes the bytes exactly as given and returns the path. A second call with the same name
    // replaces the first file's content, so files needed together must have different names.
    std::string WriteCsv(const std::string& content, const std::string& name = "legacy.csv") {
        const auto file = folder / name;
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
    TempFolder folder;
};

TEST_F(CsvProblemTest, ProblemsThatCheckWouldReportRefuseTheImportAndTheDryRunListsThem) {
    // The same good cipher serves four of the five records, so each of them shows only the problem
    // it was made for: a short ID, a repeated ID or a name outside the code page.
    const std::string admin = "\"" + kLegacyRows[0].password + "\"";
    const std::string csv = WriteCsv("UserID,UserName,Password\n"
                                     "\"ADMIN\",\"SYSTEM ADMINISTRATOR\"," +
                                     admin +
                                     "\n"
                                     "\"AB\",\"SHORT ID\"," +
                                     admin +
                                     "\n"
                                     "\"admin\",\"TWICE\"," +
                                     admin +
                                     "\n"
                                     "\"HAN\",\"\xe5\xb1\xb1\xe7\x94\xb0\"," +
                                     admin +
                                     "\n"
                                     "\"EMPTY\",,\n");
    // One line per faulty record. "admin" repeats "ADMIN" because case is ignored. EMPTY is
    // reported for its password alone: an empty name is allowed, as GUEST's is.
    const std::string problems =
        "record 2 (AB): the ID has 2 characters; IDs have 3 to 25\n"
        "record 3 (admin): the same ID as record 1 (ADMIN)\n"
        "record 4 (HAN): the name holds a character outside the Windows-1252 code page\n"
        "record 5 (EMPTY): the Password field does not decipher into a PasswordText (0 \"|\" where 3 are needed)\n";

    const auto run = RunAdmin({"import", "--csv", "--file", Target(), csv});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    // A real import sends the problems to standard error and ends with their count. ADMIN is a
    // good record, yet it is not stored either.
    EXPECT_EQ(run.err, problems + "tallowick-admin: nothing was imported: 4 problems (\"--dry-run\" lists them "
                                  "without changing anything)\n");
    EXPECT_FALSE(std::filesystem::exists(Target()));

    const auto dry = RunAdmin({"import", "--dry-run", "--csv", "--file", Target(), csv});
    EXPECT_EQ(dry.exitCode, 1);
    // The dry run puts the same lines on standard output, between its heading and the list of
    // records. Faulty records still appear as "would import" and in the count of 5; the exit code
    // of 1 is what marks the refusal.
    EXPECT_EQ(dry.out, csv + ": CSV, 5 records in table Passwords\n" + problems +
                           "would import ADMIN\nwould import AB\nwould import admin\nwould import HAN\n"
                           "would import EMPTY\ndry run, nothing changed: 5 imported, 0 replaced, 0 skipped\n");
    EXPECT_FALSE(std::filesystem::exists(Target()));
}

TEST_F(CsvProblemTest, QuotedFieldsLineEndingsAndColumnOrderAreRead) {
    const std::string cipher = kLegacyRows[0].password;
    // The columns stand in reverse order, so they must be found by their headings. The first name
    // holds doubled quotes and a comma inside a quoted field, and the ID R2D is not quoted at all.
    const std::string csv = WriteCsv("Password,UserName,UserID\r\n"
                                     "\"" +
                                     cipher +
                                     "\",\"A \"\"B\"\", C\",\"Q1X\"\r\n"
                                     "\"" +
                                     cipher + "\",\"TWO\nLINES\",R2D\r\n");
    // The quoted line break is read as part of record 2's name, which no user may have.
    const auto refused = RunAdmin({"import", "--csv", "--file", Target(), csv});
    EXPECT_EQ(refused.exitCode, 1);
    // Compares the first line only, line break included, since the closing summary follows it.
    EXPECT_EQ(refused.err.substr(0, refused.err.find('\n') + 1),
              "record 2 (R2D): the name holds a control character\n");
    // The same records with a space in place of the line break, written over the first CSV. That
    // the next run imports both and skips none also shows that the refused run stored neither.
    const std::string mended = WriteCsv("Password,UserName,UserID\r\n\"" + cipher +
                                        "\",\"A \"\"B\"\", C\",\"Q1X\"\r\n\"" + cipher + "\",\"TWO LINES\",R2D\r\n");
    const auto run = RunAdmin({"import", "--csv", "--file", Target(), mended});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, "imported Q1X\nimported R2D\n2 imported, 0 replaced, 0 skipped\n");
    EXPECT_EQ(RawRows(Target()), (std::vector<RawRow>{{"Q1X", "A \"B\", C", cipher}, {"R2D", "TWO LINES", cipher}}));
}

TEST_F(CsvProblemTest, UnreadableSourcesFailWithThree) {
    // All the source files are written while this table is built, before the first run. The two
    // CSVs therefore need different names, or the later one would replace the earlier.
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"import", "--file", Target(), (folder / "none.mdb").string()},
         "tallowick-admin: " + (folder / "none.mdb").string() + " does not exist\n"},
        {{"import", "--file", Target(), WriteCsv("not a jet file", "garbage.mdb")},
         "tallowick-admin: " + (folder / "garbage.mdb").string() + " cannot be read as a Jet database\n"},
        {{"import", "--csv", "--file", Target(), WriteCsv("ID,Name,Password\n", "columns.csv")},
         "tallowick-admin: the CSV has no column UserID; expected the output of \"mdb-export LEGACY Passwords\"\n"},
        {{"import", "--csv", "--file", Target(), WriteCsv("UserID,UserName,Password\n\"A,B\n")},
         "tallowick-admin: the CSV ends inside a quoted field (record 1)\n"},
    };
    for (const auto& [arguments, err] : cases) {
        const auto run = RunAdmin(arguments);
        // A source that cannot be read at all ends with 3, unlike the 1 for readable records that
        // are refused. In the third case UserName is missing from the header too, but the message
        // names only UserID; in the fourth, the open quote swallows the rest of the file.
        EXPECT_EQ(run.exitCode, 3) << err;
        EXPECT_EQ(run.err, err);
        EXPECT_FALSE(std::filesystem::exists(Target()));
    }
}

// head -c of the legacy fixture, as a copy cut short by a full disk or a broken transfer.
TEST(LegacyCutShort, IsRefusedWholeAndLeavesNoTarget) {
    // The fixture must be longer than the largest cut, because substr would otherwise return the
    // whole file and nothing would be cut short.
    const std::string whole = FileBytes(kLegacy);
    // Jet 4 pages have 4096 bytes. The first cut falls on a page boundary, 26 * 4096 = 106496, and
    // the second 3504 bytes into the next page, so both whole missing pages and a torn one are
    // tried.
    const struct {
        std::size_t bytes;
        std::string why;
    } cuts[] = {
        {106496, "a page could not be read whole"},
        {110000, "a page could not be read whole"},
    };
    for (const auto& cut : cuts) {
        TempFolder folder;
        const auto legacy = folder / "cut.mdb";
        std::ofstream(legacy, std::ios::binary) << whole.substr(0, cut.bytes);
        const std::string target = (folder / "password.mdb").string();
        for (const bool dryRun : {false, true}) {
            std::vector<std::string> arguments = {"import", "--file", target, legacy.string()};
            if (dryRun) {
                // Placed right after the command, which has to stay the first argument.
                arguments.insert(arguments.begin() + 1, "--dry-run");
            }
            const auto run = RunAdmin(arguments);
            EXPECT_EQ(run.exitCode, 3) << cut.bytes << ": " << run.err;
            // Even the dry run prints nothing here, not the usual heading with the number of
            // records, because the damage must be found before anything is reported.
            EXPECT_EQ(run.out, "") << cut.bytes;
            EXPECT_NE(run.err.find("tallowick-admin: " + legacy.string() + " is damaged or cut short (" + cut.why +
                                   "); nothing was imported."),
                      std::string::npos)
                << cut.bytes << ": " << run.err;
            EXPECT_FALSE(std::filesystem::exists(target)) << cut.bytes;
        }
    }
}

TEST(CsvWithByteOrderMark, Imports) {
    TempFolder folder;
    const auto exported = RunProgram("/usr/bin/mdb-export", {kLegacy, "Passwords"});
    ASSERT_EQ(exported.exitCode, 0);
    const auto csv = folder / "excel.csv";
    // The three bytes are the UTF-8 byte-order mark. If they were not dropped, they would become
    // part of the first column's heading, and that column would not be found.
    std::ofstream(csv, std::ios::binary) << "\xEF\xBB\xBF" << exported.out;
    const std::string target = (folder / "password.mdb").string();
    const auto run = RunAdmin({"import", "--csv", "--file", target, csv.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Picks out the last line: the search starts before the final line break and finds the one
    // ahead of it. In "a\nb\n" it starts at index 2, finds index 1 and leaves "b\n".
    EXPECT_EQ(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1), "6 imported, 0 replaced, 0 skipped\n");
    EXPECT_EQ(RawRows(target).size(), 6u);
}

} // namespace
} // namespace tallowick::testing
