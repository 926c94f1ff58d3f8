// Walking the record set and counting its records, with rows that the record set and the
// sqlite3 shell add and delete, and on a file the program may only read.
#include "StoreTestKit.h"
#include "support/TempFolder.h"

#include "store/RecordSet.h"
#include "store/SqliteStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <ostream>
#include <sys/ioctl.h>
#include <unistd.h>

namespace tallowick::testing {
namespace {

using Ids = std::vector<Text>;

// MoveNext from wherever the record set is until EOF; the IDs seen.
Ids WalkOn(RecordSet& records) {
    Ids seen;
    while (!records.Eof()) {
        auto id = records.Fields("UserID");
        EXPECT_TRUE(id.ok());
        // A failed read leaves a placeholder in the list, so the comparison the caller makes fails
        // too and shows at which position.
        seen.push_back(id ? id.value() : "<error>");
        // A move that fails may never bring the record set to EOF, so the loop ends here instead
        // of spinning.
        if (!records.MoveNext()) {
            ADD_FAILURE() << "MoveNext failed";
            break;
        }
    }
    return seen;
}

// Rewinds first, so the result does not depend on where earlier calls left the record set. It
// leaves the record set at EOF.
Ids Walk(RecordSet& records) {
    EXPECT_TRUE(records.MoveFirst());
    return WalkOn(records);
}

// Goes to the last record before asking, so the whole set has been visited when the count is read.
// This moves the current record, so a walk that is part-way through loses its place. The -1 of a
// failed count equals no count a test expects.
long Count(RecordSet& records) {
    EXPECT_TRUE(records.MoveLast());
    auto count = records.RecordCount();
    EXPECT_TRUE(count.ok());
    return count ? count.value() : -1;
}

class StoreFile : public ::testing::Test {
protected:
    // A store-made file holding these IDs, and the record set over it.
    void Make(const Ids& ids) {
        ASSERT_TRUE(CreateUserFile(file).ok());
        records = OpenRecordSet(file);
        ASSERT_TRUE(records);
        for (const auto& id : ids) {
            // The name is built from the ID, so a row can be recognised later: "MGR01" is stored
            // with "NAME OF MGR01".
            ASSERT_TRUE(AddRecord(*records, id, "NAME OF " + id, "0A1B"));
        }
    }

    // The order matters: file is built from folder, and members are destroyed in reverse, so the
    // record set is gone before its folder is.
    TempFolder folder;
    std::filesystem::path file = folder / "password.mdb";
    std::unique_ptr<RecordSet> records;
};

// Moving to either end of an empty table succeeds and simply lands on EOF. Only what needs a
// current record, reading a field or MoveNext, gives the error.
TEST_F(StoreFile, AnEmptyTableIsAtEofAtOnce) {
    Make({});
    ASSERT_TRUE(records->MoveFirst());
    EXPECT_TRUE(records->Eof());
    ASSERT_TRUE(records->MoveLast());
    EXPECT_TRUE(records->Eof());
    auto count = records->RecordCount();
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(count.value(), 0);
    EXPECT_EQ(records->Fields("UserID").error().number, recordset_error::kNoCurrentRecord);
    EXPECT_EQ(records->MoveNext().error().number, recordset_error::kNoCurrentRecord);
}

TEST_F(StoreFile, MoveNextPastTheEndFails) {
    Make({"ADMIN"});
    ASSERT_TRUE(records->MoveFirst());
    // With one record, the first MoveNext steps off it and succeeds. Only the next one, made at
    // EOF, fails, and it leaves the record set at EOF.
    ASSERT_TRUE(records->MoveNext());
    ASSERT_TRUE(records->Eof());
    auto status = records->MoveNext();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().number, recordset_error::kNoCurrentRecord);
    EXPECT_EQ(status.error().description, "No current record.");
    EXPECT_TRUE(records->Eof());
    EXPECT_EQ(records->Fields("UserID").error().number, recordset_error::kNoCurrentRecord);
}

TEST_F(StoreFile, MoveLastGoesToTheLastRecordAdded) {
    Make({"ADMIN", "JSMITH", "MGR01"});
    ASSERT_TRUE(records->MoveLast());
    EXPECT_FALSE(records->Eof());
    EXPECT_EQ(records->Fields("UserID").value(), "MGR01");
    // MoveLast stands on the last record, not behind it, so one more successful move is needed to
    // reach EOF.
    ASSERT_TRUE(records->MoveNext());
    EXPECT_TRUE(records->Eof());
}

TEST_F(StoreFile, AWalkSeesRecordsAddedAndDeletedThroughTheRecordSet) {
    Make({"ADMIN", "JSMITH", "MGR01"});
    EXPECT_EQ(Walk(*records), (Ids{"ADMIN", "JSMITH", "MGR01"}));
    EXPECT_EQ(Count(*records), 3);

    ASSERT_TRUE(AddRecord(*records, "GUEST", "GUEST", "0A1B"));
    ASSERT_TRUE(records->FindFirst("JSMITH"));
    ASSERT_TRUE(records->Delete());
    // GUEST would sort before MGR01 but comes last, because the walk follows the order of adding
    // and not the IDs. One record added and one deleted keep the count at 3.
    EXPECT_EQ(Walk(*records), (Ids{"ADMIN", "MGR01", "GUEST"}));
    EXPECT_EQ(Count(*records), 3);

    // Takes away the first and the last record of the walk, so both of its ends have to move
    // inwards to MGR01.
    ASSERT_TRUE(records->FindFirst("ADMIN"));
    ASSERT_TRUE(records->Delete());
    ASSERT_TRUE(records->FindFirst("GUEST"));
    ASSERT_TRUE(records->Delete());
    EXPECT_EQ(Walk(*records), (Ids{"MGR01"}));
    EXPECT_EQ(Count(*records), 1);
    // Asks the file itself, so the deletions are shown to be stored and the remaining row to have
    // kept its own name.
    EXPECT_EQ(Query(file, "SELECT UserID, UserName FROM Passwords"), std::vector<std::string>{"MGR01|NAME OF MGR01"});
}

// One thing that can happen between two moves of a walk over A, B, C and D, with the IDs the whole
// walk must then give.
struct Interruption {
    const char* name;
    // Runs with the second record current; the walk then goes on with MoveNext.
    std::function<void(RecordSet&, const std::filesystem::path&)> act;
    // Includes the A and B read before act runs, so a repeated or skipped record shows up in the
    // comparison.
    Ids seen;
    // Another process writes, which it cannot while this one holds a read transaction.
    bool writesFromOutside = false;
};
// GoogleTest finds this by argument lookup and prints the case's name in its messages, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const Interruption& c, std::ostream* out) {
    *out << c.name;
}

// The rule behind the expected lists is that MoveNext goes on from whatever record is current
// after the act. FindFirst("a") makes A current again, so B is seen twice: A, B, B, C, D.
// FindFirst("c") makes C current without the walk reading it, so D follows B. Acts that leave the
// current record alone change nothing, apart from rows added at the end.
const Interruption kInterruptions[] = {
    {"EditAndUpdate",
     [](RecordSet& r, const auto&) {
         ASSERT_TRUE(r.Edit());
         // The ID stays as it is, and saving the edit must leave B current, so that C comes next.
         ASSERT_TRUE(r.SetValue("UserName", "CHANGED"));
         ASSERT_TRUE(r.Update());
     },
     {"A", "B", "C", "D"}},
    {"DeleteTheCurrentRecord", [](RecordSet& r, const auto&) { ASSERT_TRUE(r.Delete()); }, {"A", "B", "C", "D"}},
    {"DeleteTheNextRecord",
     [](RecordSet& r, const auto&) {
         // The find makes C current before it is deleted, so the walk resumes from the place C had
         // and reads D next.
         ASSERT_TRUE(r.FindFirst("C"));
         ASSERT_TRUE(r.Delete());
     },
     {"A", "B", "D"}},
    {"FindAnEarlierRecord",
     [](RecordSet& r, const auto&) { ASSERT_TRUE(r.FindFirst("a")); },
     {"A", "B", "B", "C", "D"}},
    {"FindALaterRecord", [](RecordSet& r, const auto&) { ASSERT_TRUE(r.FindFirst("c")); }, {"A", "B", "D"}},
    {"FindNothing",
     [](RecordSet& r, const auto&) {
         // A find without a match is a success that only sets NoMatch. B stays current, so the
         // walk goes on with C.
         ASSERT_TRUE(r.FindFirst("NOBODY"));
         ASSERT_TRUE(r.NoMatch());
     },
     {"A", "B", "C", "D"}},
    {"AddNewAndUpdate",
     [](RecordSet& r, const auto&) { ASSERT_TRUE(AddRecord(r, "E", "NEW", "0A1B")); },
     {"A", "B", "C", "D", "E"}},
    {"AddNewNotSaved",
     [](RecordSet& r, const auto&) {
         // Update is never called, so the MoveNext that follows abandons the new record and E must
         // not turn up in the walk.
         ASSERT_TRUE(r.AddNew());
         ASSERT_TRUE(r.SetValue("UserID", "E"));
     },
     {"A", "B", "C", "D"}},
    {"RecordCount", [](RecordSet& r, const auto&) { ASSERT_TRUE(r.RecordCount().ok()); }, {"A", "B", "C", "D"}},
    {"ShellInsertsARow",
     [](RecordSet&, const auto& file) {
         // The row is written after the walk began and must still be met at its end, so the walk
         // cannot rest on a list of rows taken at the start.
         ASSERT_TRUE(RunShell(file, "INSERT INTO Passwords VALUES('FROM SHELL', 'SHELL', '0A1B');"));
     },
     {"A", "B", "C", "D", "FROM SHELL"},
     true},
};

// Adds the parameter to the fixture here, so that StoreFile itself stays usable by the plain
// TEST_F tests.
class InterruptedWalk : public StoreFile, public ::testing::WithParamInterface<Interruption> {};

TEST_P(InterruptedWalk, ResumesWithMoveNext) {
    Make({"A", "B", "C", "D"});
    ASSERT_TRUE(records->MoveFirst());
    Ids seen{records->Fields("UserID").value()};
    ASSERT_TRUE(records->MoveNext());
    seen.push_back(records->Fields("UserID").value());
    GetParam().act(*records, file);
    // This move is made apart from WalkOn, which reads the current record before it moves. Without
    // it, a case that leaves B current would list B twice.
    ASSERT_TRUE(records->MoveNext());
    const Ids rest = WalkOn(*records);
    seen.insert(seen.end(), rest.begin(), rest.end());
    EXPECT_EQ(seen, GetParam().seen);
}

// Inside a read transaction the walk steps one statement; whatever comes between two moves
// must leave it where the batches would.
TEST_P(InterruptedWalk, ResumesWithMoveNextInsideAReadTransaction) {
    Make({"A", "B", "C", "D"});
    // Begun before MoveFirst, so the walk is inside the transaction from its first record.
    ASSERT_TRUE(records->BeginReads());
    ASSERT_TRUE(records->MoveFirst());
    Ids seen{records->Fields("UserID").value()};
    ASSERT_TRUE(records->MoveNext());
    seen.push_back(records->Fields("UserID").value());
    // The shell could not get its write in while the transaction is open, so it ends before the
    // act and the walk goes on outside it. In that case the EndReads after the walk is a second
    // call.
    if (GetParam().writesFromOutside) {
        records->EndReads();
    }
    GetParam().act(*records, file);
    ASSERT_TRUE(records->MoveNext());
    const Ids rest = WalkOn(*records);
    records->EndReads();
    seen.insert(seen.end(), rest.begin(), rest.end());
    EXPECT_EQ(seen, GetParam().seen);
}

// The case names become part of the test names, so they must be unique and made of letters and
// digits only.
INSTANTIATE_TEST_SUITE_P(Cases, InterruptedWalk, ::testing::ValuesIn(kInterruptions),
                         [](const auto& info) { return std::string(info.param.name); });

// A walk stopped part-way holds no lock: another instance can still write.
TEST_F(StoreFile, AStoppedWalkLetsAnotherProcessWrite) {
    Make({"A", "B", "C"});
    ASSERT_TRUE(records->MoveFirst());
    ASSERT_TRUE(records->MoveNext());
    // The shell waits at most 100 ms for a lock, so a lock held by the stopped walk would show as
    // a failed command. The record current at this point is B.
    ASSERT_TRUE(RunShell(file, ".timeout 100\nINSERT INTO Passwords VALUES('D', 'SHELL', '0A1B');"));
    // Steps from B to C, so WalkOn starts with C and then meets the D that was written meanwhile.
    ASSERT_TRUE(records->MoveNext());
    EXPECT_EQ(WalkOn(*records), (Ids{"C", "D"}));
}

// A long walk streamed in a read transaction lets go of the file when the transaction ends,
// and goes on from the same row in batches, seeing what was written meanwhile.
TEST_F(StoreFile, AWalkOutlastingItsReadTransactionGoesOnInBatches) {
    Make({});
    // One recursive statement in the shell makes U0001 to U1500, which is much quicker than adding
    // the records one at a time.
    ASSERT_TRUE(RunShell(file, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1500) "
                               "INSERT INTO Passwords SELECT printf('U%04d', i), 'NAME', '0A1B' FROM n;"));
    Ids expected;
    for (int i = 1; i <= 1500; ++i) {
        // Pads the number to four digits as the printf above does: 7 has one digit and gets three
        // zeros, giving U0007, and 1500 gets none.
        expected.push_back("U" + std::string(4 - std::to_string(i).size(), '0') + std::to_string(i));
    }
    expected.push_back("LATE");

    ASSERT_TRUE(records->BeginReads());
    ASSERT_TRUE(records->MoveFirst());
    Ids seen;
    // Stops with 700 IDs read and U0701 already current, so the WalkOn below starts with U0701 and
    // nothing is repeated or lost at the change.
    while (seen.size() < 700 && !records->Eof()) {
        seen.push_back(records->Fields("UserID").value());
        ASSERT_TRUE(records->MoveNext());
    }
    records->EndReads();
    // Succeeds only if ending the transaction really released the file, although the walk is not
    // finished.
    ASSERT_TRUE(RunShell(file, ".timeout 100\nINSERT INTO Passwords VALUES('LATE', 'SHELL', '0A1B');"));
    const Ids rest = WalkOn(*records);
    seen.insert(seen.end(), rest.begin(), rest.end());
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Count(*records), 1501);
}

TEST_F(StoreFile, RecordCountFollowsTheShell) {
    Make({"A", "B"});
    EXPECT_EQ(Count(*records), 2);
    // The first INSERT names no columns, which SQLite accepts only while the table takes exactly
    // three values. Whatever the store adds to the file must therefore not show up as a further
    // column.
    ASSERT_TRUE(RunShell(file, "INSERT INTO Passwords VALUES('C', 'SHELL', '0A1B');"
                               "INSERT INTO Passwords(UserID, UserName, Password) VALUES('D', 'SHELL', '0A1B');"));
    EXPECT_EQ(Count(*records), 4);
    ASSERT_TRUE(RunShell(file, "DELETE FROM Passwords WHERE UserID = 'A';"));
    EXPECT_EQ(Count(*records), 3);
    // Mixes a deletion through the record set with those of the shell: 3 becomes 2, so each change
    // is counted once whichever side made it.
    ASSERT_TRUE(records->FindFirst("C"));
    ASSERT_TRUE(records->Delete());
    EXPECT_EQ(Count(*records), 2);
    // SQLite can empty a table without visiting its rows when no WHERE is given, so this form is
    // tried apart from the DELETE above.
    ASSERT_TRUE(RunShell(file, "DELETE FROM Passwords;"));
    EXPECT_EQ(Count(*records), 0);
    EXPECT_TRUE(records->Eof());
    // Counting has to start again from 0, with nothing left over from the emptied table.
    ASSERT_TRUE(RunShell(file, "INSERT INTO Passwords VALUES('E', 'SHELL', '0A1B');"));
    EXPECT_EQ(Count(*records), 1);
    EXPECT_EQ(Query(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST(ShellMadeFile, GetsTheIndexAndCounterAndStaysUsableByTheShell) {
    TempFolder folder;
    const auto file = folder / "password.mdb";
    // A bare table without index or triggers, with one ID in lower case and one name outside
    // ASCII.
    ASSERT_TRUE(RunShell(file, "CREATE TABLE Passwords(UserID TEXT, UserName TEXT, Password TEXT);"
                               "INSERT INTO Passwords VALUES('ADMIN', 'SYSTEM ADMINISTRATOR', '0A1B');"
                               "INSERT INTO Passwords VALUES('jsmith', 'JOHN SMITH', '0A1B');"
                               "INSERT INTO Passwords VALUES('MGR01', 'MARIA GONZÁLEZ', '0A1B');"));
    auto records = OpenRecordSet(file);
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->HasLookupIndex());
    // Compares only the kinds and the table, so the names of the index and the two triggers can
    // change without touching this test.
    EXPECT_EQ(Query(file, "SELECT type, tbl_name FROM sqlite_schema WHERE type IN ('index', 'trigger') ORDER BY 1"),
              (std::vector<std::string>{"index|Passwords", "trigger|Passwords", "trigger|Passwords"}));
    EXPECT_EQ(Count(*records), 3);
    EXPECT_EQ(Walk(*records), (Ids{"ADMIN", "jsmith", "MGR01"}));
    // The stored jsmith is found by JSMITH, and below MGR01 by mgr01, so case is ignored in both
    // directions, while the walk above gives the IDs as stored.
    ASSERT_TRUE(records->FindFirst("JSMITH"));
    ASSERT_FALSE(records->NoMatch());
    EXPECT_EQ(records->Fields("UserName").value(), "JOHN SMITH");
    ASSERT_TRUE(records->FindFirst("mgr01"));
    // The shell wrote the accented letter as two bytes of UTF-8; a field gives it back as the
    // single byte C1.
    EXPECT_EQ(records->Fields("UserName").value(), "MARIA GONZ\xC1LEZ");

    // The shell knows none of the functions or collations a program registers on its own
    // connection. This INSERT works only if the index and triggers in the file do without them.
    ASSERT_TRUE(RunShell(file, "INSERT INTO Passwords VALUES('élan', 'FROM SHELL', '0A1B');"));
    // C9 is the capital of the stored é. SQLite's own NOCASE folds ASCII letters only, so this
    // match needs more than that, and it must cover a row added after the opening.
    ASSERT_TRUE(records->FindFirst("\xC9LAN"));
    ASSERT_FALSE(records->NoMatch());
    EXPECT_EQ(records->Fields("UserName").value(), "FROM SHELL");
    EXPECT_EQ(Count(*records), 4);
    EXPECT_EQ(Query(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});

    // A second opening finds the extras in place and keeps the count.
    records.reset();
    records = OpenRecordSet(file);
    ASSERT_TRUE(records);
    EXPECT_TRUE(records->HasLookupIndex());
    EXPECT_EQ(Count(*records), 4);
}

TEST(ShellMadeFile, ANullFieldReadsAsEmpty) {
    TempFolder folder;
    const auto file = folder / "password.mdb";
    // UserName is left out of the INSERT, so the row holds a null there.
    ASSERT_TRUE(RunShell(file, "CREATE TABLE Passwords(UserID TEXT, UserName TEXT, Password TEXT);"
                               "INSERT INTO Passwords(UserID, Password) VALUES('GUEST', '0A1B');"));
    auto records = OpenRecordSet(file);
    ASSERT_TRUE(records);
    ASSERT_TRUE(records->FindFirst("guest"));
    ASSERT_FALSE(records->NoMatch());
    EXPECT_EQ(records->Fields("UserName").value(), "");
    ASSERT_TRUE(records->Edit());
    // Only Password is set, so Update must cope with a row whose UserName is null and leave that
    // column without text.
    ASSERT_TRUE(records->SetValue("Password", "0C2D"));
    ASSERT_TRUE(records->Update());
    EXPECT_EQ(Query(file, "SELECT UserID, UserName, Password FROM Passwords"), std::vector<std::string>{"GUEST||0C2D"});
}

// How the test made the file read-only for this process.
enum class ReadOnlyBy { Mode, ImmutableFlag, Nothing };

// Tries the mode bits first, then the immutable flag, and reports which of them holds, because the
// caller has to refuse writes in another way when neither does.
ReadOnlyBy MakeReadOnly(const std::filesystem::path& file) {
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                           std::filesystem::perms::others_read);
    // Root writes a file whatever its mode; the immutable flag stops it too, where allowed.
    const int probe = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    // The file could not be opened for writing, so the mode bits are enough for this user.
    if (probe < 0) {
        return ReadOnlyBy::Mode;
    }
    // The current flags are read first and one is added, so the others the file carries stay set.
    // If reading them fails, the && below keeps the second ioctl from running with a made-up
    // value.
    int flags = 0;
    bool immutable = ioctl(probe, FS_IOC_GETFLAGS, &flags) == 0;
    flags |= FS_IMMUTABLE_FL;
    immutable = immutable && ioctl(probe, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(probe);
    return immutable ? ReadOnlyBy::ImmutableFlag : ReadOnlyBy::Nothing;
}

void ClearImmutable(const std::filesystem::path& file) {
    // Opened for reading, because an immutable file refuses to be opened for writing and the flag
    // calls work on either kind of descriptor.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    int flags = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
        flags &= ~FS_IMMUTABLE_FL;
        ioctl(fd, FS_IOC_SETFLAGS, &flags);
    }
    if (fd >= 0) {
        ::close(fd);
    }
}

class ReadOnlyFile : public ::testing::Test {
protected:
    // The body runs before the members are destroyed, so the flag is off by the time folder
    // removes the file, which an immutable file would prevent. It also runs when an ASSERT ended
    // the test early.
    ~ReadOnlyFile() override { ClearImmutable(file); }

    TempFolder folder;
    std::filesystem::path file = folder / "password.mdb";
};

TEST_F(ReadOnlyFile, StillFindsAndWalksWithoutTheIndex) {
    ASSERT_TRUE(RunShell(file, "CREATE TABLE Passwords(UserID TEXT, UserName TEXT, Password TEXT);"
                               "INSERT INTO Passwords VALUES('ADMIN', 'SYSTEM ADMINISTRATOR', '0A1B');"
                               "INSERT INTO Passwords VALUES('élan', 'ELAN', '0A1B');"));
    const ReadOnlyBy by = MakeReadOnly(file);
    // Goes into the test report, so a run shows which of the three ways was really tested.
    RecordProperty("made_read_only_by", by == ReadOnlyBy::Mode            ? "mode"
                                        : by == ReadOnlyBy::ImmutableFlag ? "immutable flag"
                                                                          : "query_only");
    // Taken before the file is opened, so the comparison at the end also catches a journal or
    // other file left beside it.
    const auto before = FolderSnapshot(folder.path());
    // Opened in two steps, so that query_only can be set on the connection before CreateDynaset
    // gets a chance to add an index.
    auto database = OpenDatabase(file);
    ASSERT_TRUE(database.ok());
    if (by == ReadOnlyBy::Nothing) {
        // Neither mode nor flag binds here; refuse writes on the connection instead.
        ASSERT_TRUE(database.value()->Execute("PRAGMA query_only = ON"));
    } else {
        EXPECT_EQ(sqlite3_db_readonly(database.value()->get(), "main"), 1);
    }
    auto opened = CreateDynaset(database.value(), "Passwords");
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    RecordSet& records = *opened.value();
    EXPECT_FALSE(records.HasLookupIndex());

    ASSERT_TRUE(records.FindFirst("\xC9lan"));
    ASSERT_FALSE(records.NoMatch());
    EXPECT_EQ(records.Fields("UserName").value(), "ELAN");
    // A trailing space counts: "ADMIN " must not match ADMIN, even where the search has no index
    // to use.
    ASSERT_TRUE(records.FindFirst("ADMIN "));
    EXPECT_TRUE(records.NoMatch());
    EXPECT_EQ(Walk(records), (Ids{"ADMIN", "\xE9lan"}));
    EXPECT_EQ(Count(records), 2);

    auto added = AddRecord(records, "GUEST", "GUEST", "0A1B");
    ASSERT_FALSE(added.ok());
    // SQLite's extended codes keep the basic code in their low byte: 1032 is 4 * 256 + 8, and
    // masking leaves 8, SQLITE_READONLY.
    EXPECT_EQ(added.error().number & 0xFF, SQLITE_READONLY);
    EXPECT_FALSE(added.error().description.empty());
    // The refused add must leave the record set usable: a find still works, and the deletion then
    // fails for the same reason.
    ASSERT_TRUE(records.FindFirst("ADMIN"));
    auto deleted = records.Delete();
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error().number & 0xFF, SQLITE_READONLY);

    // Replacing both results drops the record set and the connection before the folder is
    // compared. The reference records must not be used after this.
    opened = Error{};
    database = Error{};
    EXPECT_EQ(FolderSnapshot(folder.path()), before);
}

} // namespace
} // namespace tallowick::testing
