// What ReadUser, WriteUser and DeleteUser answer, case by case on real user files: their steps
// run on a record set alone, with no windowing layer at all, and the procedures of the
// dialogs give the same answer and show exactly the boxes made from it.
#include "records/UserRecordBoxes.h"
#include "records/UserRecords.h"

#include "support/SqliteShell.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace tallowick {
namespace {

using testing::FixtureUser;
using testing::ModuleFixture;
using testing::ReadUserFile;
using testing::RunShell;
using testing::ScriptedWindowing;

// Puts one table of reads, writes and deletes through two routes, the step functions on a bare
// record set and the dialogs' procedures on a fixture module. RunCase chooses the route by whether
// it is given a module and folds the three kinds of answer into one Heard. The first parameterised
// test holds the steps against the table and the file they leave; the second holds the procedures
// against the steps, so the table's expectations reach them indirectly. The two routes work on
// separate files, because an operation changes what the next one would meet. The last test stands
// outside the table and repeats one refused add.
const Text kKey = "Mariners Lantern";
const Text kAdminText = "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM";
const Text kSmithText = "HARBOUR1|2|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM";
const Text kNewText = "NEWPASS1|3|12/1/2026 9:00:00 AM|3/1/2027 9:00:00 AM";
const FixtureUser kAdmin{"ADMIN", "SYSTEM ADMINISTRATOR", kAdminText};
const FixtureUser kSmith{"JSMITH", "JOHN SMITH", kSmithText};
// Without a bar the password and last-change steps both fail, which gives the two errors numbered
// 5 in the table.
const FixtureUser kNoBars{"NOBAR", "NO BARS", "NOBARSHERE"};

// The three triggers make one kind of statement fail inside the store while reads and the other
// kinds still work. RAISE(ABORT) undoes the statement, so the rows stay as they were, and SQLite
// reports it with the extended code 1811 and the text given here.
constexpr const char* kBlockInsert =
    "CREATE TRIGGER Blocker BEFORE INSERT ON Passwords BEGIN SELECT RAISE(ABORT,'blocked by test'); END;";
constexpr const char* kBlockUpdate =
    "CREATE TRIGGER Blocker BEFORE UPDATE ON Passwords BEGIN SELECT RAISE(ABORT,'blocked by test'); END;";
constexpr const char* kBlockDelete =
    "CREATE TRIGGER Blocker BEFORE DELETE ON Passwords BEGIN SELECT RAISE(ABORT,'blocked by test'); END;";

// Add and Edit are one function told apart by its isNew flag, and the two reads are one function
// told apart by its current-user flag. They are separate here because their outcomes differ for
// the same record.
enum class Operation { ReadCurrentUser, ReadInfo, Add, Edit, Delete };

// An expected error: its number and the start of its description (where the store keeps its
// count is its own business).
struct Told {
    long number;
    // Compared as a prefix, so "no such table: " accepts whichever table the store names.
    std::string description;
};

struct AnswerCase {
    const char* name;
    std::vector<FixtureUser> users;
    std::string shellSql; // run before the operation, or empty
    Operation operation;
    Text id;
    Text recordText; // WriteUser's PasswordText
    // The enumerator's name as text, so that answers of three different enum types fit one column.
    std::string met;
    std::vector<Told> errors;
    // Every row afterwards, Password deciphered.
    std::vector<FixtureUser> usersAfter;
    // False where the case's own SQL drops the table; usersAfter is then not compared, since there
    // are no rows to read.
    bool tableLeft = true;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << c.name;
}

// The switches have no default, which lets a compiler warn when an enumerator is added without a
// name here.
const char* NameOf(ReadCase met) {
    switch (met) {
    case ReadCase::Found:
        return "Found";
    case ReadCase::EmptyTable:
        return "EmptyTable";
    case ReadCase::NoSuchID:
        return "NoSuchID";
    case ReadCase::StoreFailed:
        return "StoreFailed";
    case ReadCase::DoesNotReadBack:
        return "DoesNotReadBack";
    }
    // Reached only by a value outside the enumerators; it equals no expected name, so the
    // comparison fails.
    return "?";
}

const char* NameOf(WriteCase met) {
    switch (met) {
    case WriteCase::Stored:
        return "Stored";
    case WriteCase::NoLongerExists:
        return "NoLongerExists";
    case WriteCase::Failed:
        return "Failed";
    }
    return "?";
}

const char* NameOf(DeleteCase met) {
    switch (met) {
    case DeleteCase::Deleted:
        return "Deleted";
    case DeleteCase::NoLongerExists:
        return "NoLongerExists";
    case DeleteCase::Failed:
        return "Failed";
    }
    return "?";
}

// Any of the three answers in one form the table compares, with the boxes made from it.
struct Heard {
    std::string met;
    // A read can bring several errors, in the order its steps failed; a write or delete brings one
    // when it failed and none otherwise.
    std::vector<Error> errors;
    std::vector<std::string> boxEvents;
    CurrentUserState state;
    Text userInfo;
};

// Replays an answer's boxes on a windowing of its own, so they can be listed even for the steps,
// which have no windowing layer, and stay apart from what the fixture recorded.
std::vector<std::string> BoxesOf(const std::function<void(Windowing&)>& show) {
    ScriptedWindowing windowing;
    show(windowing);
    return windowing.events;
}

// Runs the case's operation: through `steps` when no module is given, through the
// procedure of the dialogs otherwise.
Heard RunCase(const AnswerCase& c, RecordSet& records, AccessModule* module) {
    Heard heard;
    // A module is itself a CurrentUserState, so both routes set up and change the state through
    // the same reference; without a module it is the one inside the result.
    CurrentUserState& state = module ? static_cast<CurrentUserState&>(*module) : heard.state;
    state.CurrentUserID = c.id;
    heard.userInfo = c.id;
    Text recordText = c.recordText;
    const auto error = [](const Error& e) { return std::vector<Error>{e}; };
    switch (c.operation) {
    case Operation::ReadCurrentUser:
    case Operation::ReadInfo: {
        const bool current = c.operation == Operation::ReadCurrentUser;
        // In current-user mode the ID field itself is passed as the info text, as the login does,
        // so the two names refer to one text. In info mode a separate text goes in holding the ID
        // and comes back holding the record's text.
        Text& info = current ? state.CurrentUserID : heard.userInfo;
        const ReadAnswer answer =
            module ? ReadUser(*module, current, info) : ReadUserSteps(records, kKey, state, current, info);
        heard.met = NameOf(answer.met);
        heard.errors = answer.errors;
        heard.boxEvents = BoxesOf([&](Windowing& w) { ShowReadUserBoxes(w, answer); });
        // Only Found converts to true: a record that exists but does not read back counts as a
        // failed read.
        EXPECT_EQ(static_cast<bool>(answer), answer.met == ReadCase::Found);
        break;
    }
    case Operation::Add:
    case Operation::Edit: {
        const bool isNew = c.operation == Operation::Add;
        const WriteAnswer answer = module ? WriteUser(*module, isNew, c.id, "NEW NAME", recordText)
                                          : WriteUserSteps(records, kKey, isNew, c.id, "NEW NAME", recordText);
        heard.met = NameOf(answer.met);
        // The error is taken only from a failed answer; NoLongerExists is an outcome of its own
        // and carries none into the list.
        if (answer.met == WriteCase::Failed) {
            heard.errors = error(answer.error);
        }
        heard.boxEvents = BoxesOf([&](Windowing& w) { ShowWriteUserBoxes(w, answer, c.id); });
        break;
    }
    case Operation::Delete: {
        const DeleteAnswer answer = module ? DeleteUser(*module, c.id) : DeleteUserSteps(records, c.id);
        heard.met = NameOf(answer.met);
        if (answer.met == DeleteCase::Failed) {
            heard.errors = error(answer.error);
        }
        heard.boxEvents = BoxesOf([&](Windowing& w) { ShowDeleteUserBoxes(w, answer); });
        break;
    }
    }
    // Copies just the current-user part out of the module, after the call has finished with it. On
    // the other route the steps wrote into the result directly.
    if (module) {
        heard.state = *module;
    }
    return heard;
}

// The table pairs outcomes that are easily confused. A text of 40000 characters overflows the
// cipher either way: on an add nothing reaches the store and ADMIN stays alone, while on a read in
// info mode there is one error, because that mode does not split. The same field read for the
// current user would add two errors from the splitting. An edit of an absent ID must answer
// NoLongerExists and must not add the record.
const AnswerCase kCases[] = {
    {"ReadFound", {kAdmin, kSmith}, "", Operation::ReadCurrentUser, "JSMITH", "", "Found", {}, {kAdmin, kSmith}},
    {"ReadInfoFound", {kAdmin, kSmith}, "", Operation::ReadInfo, "JSMITH", "", "Found", {}, {kAdmin, kSmith}},
    {"ReadEmptyTable", {}, "", Operation::ReadCurrentUser, "ADMIN", "", "EmptyTable", {}, {}},
    {"ReadInfoEmptyTable", {}, "", Operation::ReadInfo, "ADMIN", "", "EmptyTable", {}, {}},
    {"ReadNoSuchID", {kAdmin}, "", Operation::ReadCurrentUser, "NOBODY", "", "NoSuchID", {}, {kAdmin}},
    {"ReadInfoNoSuchID", {kAdmin}, "", Operation::ReadInfo, "NOBODY", "", "NoSuchID", {}, {kAdmin}},
    // The move and the count fail, so the table counts as empty: the failure is what it met.
    {"ReadStoreFailed",
     {kAdmin},
     "DROP TABLE Passwords; DROP TABLE PasswordsRecordCount;",
     Operation::ReadCurrentUser,
     "ADMIN",
     "",
     "StoreFailed",
     {{1, "no such table: Passwords"}, {1, "no such table: "}},
     {},
     false},
    {"ReadDoesNotReadBack",
     {kAdmin, kNoBars},
     "",
     Operation::ReadCurrentUser,
     "NOBAR",
     "",
     "DoesNotReadBack",
     {{5, "Invalid procedure call or argument"}, {5, "Invalid procedure call or argument"}},
     {kAdmin, kNoBars}},
    {"ReadInfoDoesNotReadBack",
     {kAdmin, {"HUGE", "HUGE FIELD", "PLACEHOLDER"}},
     "UPDATE Passwords SET Password = '" + Text(40000, 'A') + "' WHERE UserID = 'HUGE';",
     Operation::ReadInfo,
     "HUGE",
     "",
     "DoesNotReadBack",
     {{6, "Overflow"}},
     {kAdmin, {"HUGE", "HUGE FIELD", "<undecipherable>"}}},
    {"AddStored",
     {kAdmin},
     "",
     Operation::Add,
     "NEWUSER",
     kNewText,
     "Stored",
     {},
     {kAdmin, {"NEWUSER", "NEW NAME", kNewText}}},
    {"EditStored",
     {kAdmin, kSmith},
     "",
     Operation::Edit,
     "JSMITH",
     kNewText,
     "Stored",
     {},
     {kAdmin, {"JSMITH", "NEW NAME", kNewText}}},
    {"EditNoLongerExists",
     {kAdmin, kSmith},
     "",
     Operation::Edit,
     "NOBODY",
     kNewText,
     "NoLongerExists",
     {},
     {kAdmin, kSmith}},
    {"AddFailed",
     {kAdmin},
     kBlockInsert,
     Operation::Add,
     "NEWUSER",
     kNewText,
     "Failed",
     {{1811, "blocked by test"}},
     {kAdmin}},
    {"EditFailed",
     {kAdmin, kSmith},
     kBlockUpdate,
     Operation::Edit,
     "JSMITH",
     kNewText,
     "Failed",
     {{1811, "blocked by test"}},
     {kAdmin, kSmith}},
    {"WriteCipherFailed",
     {kAdmin},
     "",
     Operation::Add,
     "NEWUSER",
     Text(40000, 'A'),
     "Failed",
     {{6, "Overflow"}},
     {kAdmin}},
    {"Deleted", {kAdmin, kSmith}, "", Operation::Delete, "JSMITH", "", "Deleted", {}, {kAdmin}},
    {"DeleteNoLongerExists",
     {kAdmin, kSmith},
     "",
     Operation::Delete,
     "NOBODY",
     "",
     "NoLongerExists",
     {},
     {kAdmin, kSmith}},
    {"DeleteFailed",
     {kAdmin, kSmith},
     kBlockDelete,
     Operation::Delete,
     "JSMITH",
     "",
     "Failed",
     {{1811, "blocked by test"}},
     {kAdmin, kSmith}},
};

class Answers : public ::testing::TestWithParam<AnswerCase> {};

// The file as the case makes it, and the record set over it, opened without any module.
struct BareUsers {
    // Failures throw because the fatal assertions of GoogleTest cannot be used in a constructor;
    // the framework reports the exception as a failed test.
    explicit BareUsers(const AnswerCase& c) {
        testing::WriteUserFile(file, c.users, kKey);
        auto opened = OpenDatabase(file);
        if (!opened) {
            throw std::runtime_error("cannot open the user file");
        }
        auto dynaset = CreateDynaset(opened.value(), "Passwords");
        if (!dynaset) {
            throw std::runtime_error("cannot open the record set");
        }
        database = opened.value();
        records = std::move(dynaset).value();
        // Once the record set is open, as a change by another program would come.
        if (!c.shellSql.empty() && !RunShell(file, c.shellSql)) {
            throw std::runtime_error("the case's SQL failed");
        }
    }

    // The order of the members matters: the path is built from the folder, so the folder comes
    // first, and destruction runs backwards, so the record set and the database go before the
    // folder does.
    testing::TempFolder folder;
    std::filesystem::path file = folder.path() / kUserFileName;
    std::shared_ptr<Database> database;
    std::unique_ptr<RecordSet> records;
};

TEST_P(Answers, TheStepsAloneAnswerThisAndLeaveTheFileSo) {
    const AnswerCase& c = GetParam();
    BareUsers bare(c);

    const Heard heard = RunCase(c, *bare.records, nullptr);

    EXPECT_EQ(heard.met, c.met);
    // The loop below indexes both lists by the same position, so unequal lengths must end the test
    // here.
    ASSERT_EQ(heard.errors.size(), c.errors.size());
    for (std::size_t i = 0; i < c.errors.size(); ++i) {
        EXPECT_EQ(heard.errors[i].number, c.errors[i].number) << i;
        // A backward search that starts at position 0 can match only there, which makes this a
        // test for the prefix.
        EXPECT_EQ(heard.errors[i].description.rfind(c.errors[i].description, 0), 0u) << heard.errors[i].description;
    }
    if (c.tableLeft) {
        // Turned into rows of texts so that a whole file is compared at once, the order of the
        // users included.
        std::vector<std::vector<Text>> expected, stored;
        for (const FixtureUser& user : c.usersAfter) {
            expected.push_back(testing::Row(user));
        }
        for (const FixtureUser& user : ReadUserFile(bare.file)) {
            stored.push_back(testing::Row(user));
        }
        EXPECT_EQ(stored, expected);
    }
}

TEST_P(Answers, TheProcedureGivesTheSameAnswerAndTheBoxesMadeFromIt) {
    const AnswerCase& c = GetParam();
    BareUsers bare(c);
    // The reference run has its own file. On a shared one the second deletion of JSMITH would find
    // the user gone and answer NoLongerExists instead of Deleted.
    const Heard alone = RunCase(c, *bare.records, nullptr);

    ModuleFixture fixture(c.users);
    // Run after the fixture is built, in the same order as for the bare record set, so both routes
    // meet the change with their record sets already open.
    if (!c.shellSql.empty()) {
        ASSERT_TRUE(RunShell(fixture.UserFile(), c.shellSql));
    }
    const Heard procedure = RunCase(c, *fixture.module.UserRecords, &fixture.module);

    EXPECT_EQ(procedure.met, alone.met);
    ASSERT_EQ(procedure.errors.size(), alone.errors.size());
    for (std::size_t i = 0; i < alone.errors.size(); ++i) {
        EXPECT_EQ(procedure.errors[i].number, alone.errors[i].number);
        EXPECT_EQ(procedure.errors[i].description, alone.errors[i].description);
    }
    EXPECT_EQ(procedure.userInfo, alone.userInfo);
    // Compared after writes and deletes as well as reads, so a procedure that touched the
    // current-user fields where its steps do not would show up here.
    const auto fields = [](const CurrentUserState& s) {
        return std::vector<Text>{s.CurrentUserID, s.CurrentUserName,   s.CurrentPassword,
                                 s.CurrentLevel,  s.CurrentLastChange, s.CurrentExpires};
    };
    EXPECT_EQ(fields(procedure.state), fields(alone.state));
    // The hourglass around exactly the boxes that the answer makes.
    std::vector<std::string> expected{"pointer 11"};
    // The whole event list is compared, so a box shown before the hourglass, after the pointer's
    // return, twice or not at all fails the test.
    expected.insert(expected.end(), alone.boxEvents.begin(), alone.boxEvents.end());
    expected.push_back("pointer 0");
    EXPECT_EQ(fixture.windowing.events, expected);
}

INSTANTIATE_TEST_SUITE_P(OnRealFiles, Answers, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The cipher carries code 0 only when the random start happens to favour it: a password
// holding one is refused every time, never stored one time in a few hundred.
TEST(WriteAnswers, APasswordHoldingCodeZeroIsRefusedWhateverTheRandomStart) {
    ModuleFixture fixture({kAdmin});
    int stored = 0;
    // At one success in a few hundred, a thousand attempts would be expected to let several
    // through, so a refusal that depended on the random start would hardly stay hidden.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        // The zero is added as a single character, since a literal holding it would be cut off
        // there when converted to a text.
        Text recordText = Text("ABC") + '\0' + "DEF|3|12/1/2026 9:00:00 AM|3/1/2027 9:00:00 AM";
        const WriteAnswer answer =
            WriteUserSteps(*fixture.module.UserRecords, kKey, true, "ZERO", "CODE ZERO", recordText);
        if (answer.stored()) {
            ++stored;
        } else {
            // The number matters too: a refusal for some other reason would not show that the
            // character was what stopped it.
            EXPECT_EQ(answer.error.number, kCipherCannotCarry);
        }
    }
    EXPECT_EQ(stored, 0);
    // ADMIN alone remains, so the refused adds left no partial record behind.
    EXPECT_EQ(ReadUserFile(fixture.UserFile()).size(), 1u);
}

} // namespace
} // namespace tallowick
