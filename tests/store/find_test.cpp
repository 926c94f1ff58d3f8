// FindFirst by UserID: a literal match that ignores letter case across the code page and
// nothing else, answered through the folded-ID index whatever the table's size.
#include "StoreTestKit.h"
#include "support/TempFolder.h"

#include "store/RecordSet.h"
#include "store/SqliteStore.h"
#include "text/CodePage.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <ostream>
#include <string_view>

namespace tallowick::testing {
namespace {

// Builds a text of the character codes from first to last, both included, leaving out one.
// CodeRange(0xC0, 0xDE, 0xD7) covers 31 codes and gives 30 characters.
Text CodeRange(int first, int last, int skipped) {
    Text text;
    for (int code = first; code <= last; ++code) {
        if (code != skipped) {
            text += static_cast<char>(code);
        }
    }
    return text;
}

// Stored IDs (as the record set writes them, so not always upper-case) and the UserName
// that tells them apart.
const struct {
    // Written as code page bytes. A hex escape takes in as many hex digits as follow it, so a
    // literal is split where the next letter is one, as in STRA\xDF followed by E.
    Text id;
    // The cases recognize a record by this text, so it has to be different for each row; the ID
    // would not do, as two rows can differ in case alone.
    Text name;
} kStored[] = {
    {"O'BRIEN", "quote"},
    {"SAY \"HI\"", "double quote"},
    {"100%", "percent"},
    {"A_B", "underscore"},
    {"BACK\\SLASH", "backslash"},
    {"X' OR '1'='1", "fragment"},
    {"\"; DROP TABLE Passwords; --", "drop"},
    {"\xC9LAN", "e acute"},
    {"\x8AKODA", "s caron"},
    {"\x8CUVRE", "oe"},
    {"\x8EIVA", "z caron"},
    {"\x9FVES", "y diaeresis"},
    {CodeRange(0xC0, 0xDE, 0xD7), "capitals"},
    {"STRA\xDF"
     "E",
     "sharp s"},
    {"GROSS", "double s"},
    {"\xB5-METER", "micro"},
    {"\xD7", "times"},
    {"ADMIN ", "trailing blank"},
    {"ROOT", "root"},
    {"dup", "first of two"},
};

// One search and its expected outcome. The typed text is in the code page, like the stored IDs.
struct FindCase {
    const char* name;
    Text typed;
    // The UserName of the record found, or nothing for no match.
    const char* found;
};
void PrintTo(const FindCase& c, std::ostream* out) {
    *out << c.name;
}

// Small and capital letters do not lie at one fixed distance: E0 to FE pair with C0 to DE, 20 hex
// lower, but 9A pairs with 8A and FF with 9F. F7 and D7 are also 20 hex apart, yet they are the
// division and times signs and must stay distinct. The wildcard cases would match if the ID were
// used as a LIKE pattern, and the fragment cases if it were pasted into the SQL.
const FindCase kFindCases[] = {
    {"SingleQuote", "o'brien", "quote"},
    {"SingleQuoteDoubled", "O''BRIEN", nullptr},
    {"DoubleQuote", "say \"hi\"", "double quote"},
    {"PercentIsLiteral", "100%", "percent"},
    {"PercentIsNoWildcard", "1%", nullptr},
    {"PercentAlone", "%", nullptr},
    {"UnderscoreIsLiteral", "a_b", "underscore"},
    {"UnderscoreIsNoWildcard", "AXB", nullptr},
    {"Backslash", "back\\slash", "backslash"},
    {"BackslashIsNoEscape", "BACK\\\\SLASH", nullptr},
    {"BackslashNotDropped", "BACKSLASH", nullptr},
    {"SqlFragmentIsLiteral", "x' or '1'='1", "fragment"},
    {"SqlFragmentMatchesNothingElse", "' OR '1'='1", nullptr},
    {"DropTableIsLiteral", "\"; drop table Passwords; --", "drop"},
    {"SmallAccentedLetter", "\xE9lan", "e acute"},
    {"CapitalAccentedLetter", "\xC9LAN", "e acute"},
    {"AccentCounts", "elan", nullptr},
    {"SCaron", "\x9Akoda", "s caron"},
    {"Oe", "\x9Cuvre", "oe"},
    {"ZCaron", "\x9Eiva", "z caron"},
    {"YDiaeresis", "\xFFves", "y diaeresis"},
    {"EverySmallLetterAToThorn", CodeRange(0xE0, 0xFE, 0xF7), "capitals"},
    {"SharpSMatchesItself",
     "stra\xDF"
     "e",
     "sharp s"},
    {"SharpSIsNotDoubleS", "STRASSE", nullptr},
    {"DoubleSIsNotSharpS", "gro\xDF", nullptr},
    {"MicroMatchesItself", "\xB5-meter", "micro"},
    {"MicroIsNotM", "M-METER", nullptr},
    {"DivisionIsNotTimes", "\xF7", nullptr},
    {"Times", "\xD7", "times"},
    {"TrailingBlank", "admin ", "trailing blank"},
    {"TrailingBlankMissing", "admin", nullptr},
    {"TrailingBlankAdded", "root ", nullptr},
    {"LeadingBlankAdded", " root", nullptr},
    {"FirstOfTwoThatDifferInCase", "dUP", "first of two"},
    {"RowFromTheShellInSmallLetters",
     "\xD1"
     "AND\xDA",
     "from the shell"},
    {"RowFromTheShellTypedAsStored",
     "\xF1"
     "and\xFA",
     "from the shell"},
    {"AbsentID", "nobody", nullptr},
    {"EmptyID", "", nullptr},
};

// Shares one filled file among all the cases. That works because a case only searches and counts;
// a case that wrote to the file would change what the others find.
class Find : public ::testing::TestWithParam<FindCase> {
protected:
    static void SetUpTestSuite() {
        folder_ = std::make_unique<TempFolder>();
        auto database = CreateUserFile(File());
        ASSERT_TRUE(database.ok());
        auto records = CreateDynaset(database.value(), "Passwords");
        ASSERT_TRUE(records.ok());
        for (const auto& stored : kStored) {
            ASSERT_TRUE(AddRecord(*records.value(), stored.id, stored.name, "0A1B")) << stored.name;
        }
        // Overwriting both results with errors lets go of the record set first and then of the
        // database, before the shell writes to the same file.
        records = Error{};
        database = Error{};
        // The shell stores this ID in small letters and as UTF-8, without going through the record
        // set. The cases look for it as code page bytes, once in capitals and once as stored.
        ASSERT_TRUE(RunShell(File(), "INSERT INTO Passwords VALUES('ñandú', 'from the shell', '0A1B');"));
        // The record set refuses an ID that differs only in case; another tool may have stored one.
        ASSERT_TRUE(RunShell(File(), "INSERT INTO Passwords VALUES('DUP', 'second of two', '0A1B');"));
    }
    static void TearDownTestSuite() { folder_.reset(); }
    // Usable only between SetUpTestSuite and TearDownTestSuite, since it dereferences the folder
    // pointer.
    static std::filesystem::path File() { return *folder_ / "password.mdb"; }

    static std::unique_ptr<TempFolder> folder_;
};

std::unique_ptr<TempFolder> Find::folder_;

TEST_P(Find, MatchesLiterallyIgnoringCase) {
    const auto& c = GetParam();
    auto records = OpenRecordSet(File());
    ASSERT_TRUE(records);
    // Checked before the search, so that a right answer cannot come from a record set that lacks
    // its index.
    ASSERT_TRUE(records->HasLookupIndex());
    // Finding nothing is not an error: the call succeeds either way, and NoMatch tells the two
    // outcomes apart.
    ASSERT_TRUE(records->FindFirst(c.typed));
    ASSERT_EQ(records->NoMatch(), c.found == nullptr);
    if (c.found != nullptr) {
        auto name = records->Fields("UserName");
        ASSERT_TRUE(name.ok());
        EXPECT_EQ(name.value(), c.found);
    }
    auto count = records->RecordCount();
    ASSERT_TRUE(count.ok());
    // The 20 rows of kStored and the 2 from the shell make 22. The full count shows that the
    // search text ran no SQL of its own and that a find does not narrow the record set.
    EXPECT_EQ(count.value(), static_cast<long>(std::size(kStored)) + 2);
}

INSTANTIATE_TEST_SUITE_P(Cases, Find, ::testing::ValuesIn(kFindCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FindFirst, ANoMatchAfterAMatchIsReported) {
    TempFolder folder;
    ASSERT_TRUE(CreateUserFile(folder / "password.mdb").ok());
    auto records = OpenRecordSet(folder / "password.mdb");
    ASSERT_TRUE(records);
    // Searching the empty table succeeds with no match. The same record set must then see the row
    // added after this find.
    ASSERT_TRUE(records->FindFirst("ANYONE"));
    EXPECT_TRUE(records->NoMatch());
    ASSERT_TRUE(AddRecord(*records, "ANYONE", "SOMEBODY", "0A1B"));
    ASSERT_TRUE(records->FindFirst("anyone"));
    EXPECT_FALSE(records->NoMatch());
    // ANYONE2 begins with the stored ID, so this also shows that the whole ID has to match.
    // NoMatch must turn true again after the successful find.
    ASSERT_TRUE(records->FindFirst("ANYONE2"));
    EXPECT_TRUE(records->NoMatch());
}

// The record set's own prepared find, taken from its connection.
sqlite3_stmt* FindStatement(sqlite3* connection) {
    // Walks the connection's prepared statements; passing null asks for the first one.
    for (sqlite3_stmt* s = sqlite3_next_stmt(connection, nullptr); s != nullptr; s = sqlite3_next_stmt(connection, s)) {
        const std::string_view sql = sqlite3_sql(s);
        // Recognizes the find by its text: a WHERE, a LIMIT 1, and UserID in at least two places,
        // which is what differing first and last positions mean. A change to the wording of that
        // query can make this return null.
        if (sql.find(" WHERE ") != std::string_view::npos && sql.find("UserID") != sql.rfind("UserID") &&
            sql.find("LIMIT 1") != std::string_view::npos) {
            // The statement still belongs to the record set, so callers may run it and read its
            // counters but must not finalize it.
            return s;
        }
    }
    return nullptr;
}

class FindCost : public ::testing::Test {
protected:
    // A table made by the shell, as another tool would leave it, with this many users.
    std::unique_ptr<RecordSet> OpenTable(int users) {
        // The size is part of the name, so a test can have two tables open at once, such as
        // users20.mdb and users20000.mdb.
        const auto file = folder_ / ("users" + std::to_string(users) + ".mdb");
        // The recursive query counts from 1 to users and makes the IDs user1, user2 and so on, in
        // small letters. It creates no index.
        const std::string sql = "CREATE TABLE Passwords(UserID TEXT, UserName TEXT, Password TEXT);"
                                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                                std::to_string(users) +
                                ") INSERT INTO Passwords SELECT 'user' || i, 'NAME ' || i, '0A1B' FROM n;";
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros can only be used in functions
        // that return void. Callers check the returned pointer instead.
        EXPECT_TRUE(RunShell(file, sql));
        auto database = OpenDatabase(file);
        EXPECT_TRUE(database.ok());
        // Replaced by each call, so a test has to fetch its find statement before it opens another
        // table. The pointer is borrowed and is used after the local database handle is gone,
        // which relies on the record set keeping the connection open.
        connection_ = database.value()->get();
        auto records = CreateDynaset(database.value(), "Passwords");
        EXPECT_TRUE(records.ok());
        file_ = file;
        return records ? std::move(records).value() : nullptr;
    }

    // Virtual-machine steps of one FindFirst: the work it does, whatever the machine's speed.
    int StepsToFind(RecordSet& records, sqlite3_stmt* find, const Text& id) {
        // The last argument, 1, sets the counter back to zero, so the value read at the end covers
        // this one find.
        sqlite3_stmt_status(find, SQLITE_STMTSTATUS_VM_STEP, 1);
        EXPECT_TRUE(records.FindFirst(id));
        EXPECT_FALSE(records.NoMatch()) << id;
        // Any step through a full table scan would make this counter nonzero. It is not reset
        // here, so earlier runs of the statement count as well.
        EXPECT_EQ(sqlite3_stmt_status(find, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0), 0);
        return sqlite3_stmt_status(find, SQLITE_STMTSTATUS_VM_STEP, 0);
    }

    TempFolder folder_;
    sqlite3* connection_ = nullptr;
    std::filesystem::path file_;
};

TEST_F(FindCost, TheQueryPlanSearchesTheIndex) {
    auto records = OpenTable(3);
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->HasLookupIndex());
    sqlite3_stmt* find = FindStatement(connection_);
    ASSERT_NE(find, nullptr);
    // The plan is asked for through the file and not through the record set's connection, so an
    // index that existed only in that connection would not appear in it.
    const auto plan = Query(file_, std::string("EXPLAIN QUERY PLAN ") + sqlite3_sql(find));
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_NE(plan[0].find("SEARCH Passwords USING INDEX "), std::string::npos) << plan[0];
    // A temporary B-tree would mean sorting the matches before taking the first.
    EXPECT_EQ(plan[0].find("TEMP B-TREE"), std::string::npos) << plan[0];
    // The index the plan names is one of the file's own, on table Passwords.
    const auto named = plan[0].substr(plan[0].find("USING INDEX ") + 12);
    // The 12 above is the length of "USING INDEX " with its trailing blank; the index name runs
    // from there to the next blank.
    const auto index = named.substr(0, named.find(' '));
    EXPECT_EQ(Query(file_, "SELECT tbl_name FROM sqlite_schema WHERE type = 'index' AND name = '" + index + "'"),
              std::vector<std::string>{"Passwords"});
}

TEST_F(FindCost, DoesNotGrowWithTheTable) {
    auto small = OpenTable(20);
    ASSERT_TRUE(small);
    sqlite3_stmt* smallFind = FindStatement(connection_);
    ASSERT_NE(smallFind, nullptr);
    auto large = OpenTable(20000);
    ASSERT_TRUE(large);
    sqlite3_stmt* largeFind = FindStatement(connection_);
    ASSERT_NE(largeFind, nullptr);

    // USER17 exists in both tables and is stored as user17, so the search has to go through the
    // case folding.
    const int smallSteps = StepsToFind(*small, smallFind, "USER17");
    EXPECT_EQ(StepsToFind(*large, largeFind, "USER17"), smallSteps);
    // An index seek is a single virtual-machine step however deep the tree is, so the counts can
    // be compared for equality. This ID is near the end of the 20000 rows, where a scan would take
    // thousands of steps more.
    EXPECT_EQ(StepsToFind(*large, largeFind, "user19999"), smallSteps);
}

} // namespace
} // namespace tallowick::testing
