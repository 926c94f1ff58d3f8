// Writes that have returned survive the writer being killed, and a write blocked by another
// process's lock fails with an error value after the bounded wait instead of hanging.
#include "StoreTestKit.h"
#include "support/TempFolder.h"

#include "store/RecordSet.h"
#include "store/SqliteStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <functional>
#include <map>
#include <ostream>
#include <sys/wait.h>
#include <unistd.h>

namespace tallowick::testing {
namespace {

// The writer's sequence of changes: for user i an add, then an edit of its password, and
// after every third user the delete of the one before.
struct Change {
    enum Kind { Add, Edit, Delete } kind;
    int user;
};

std::vector<Change> Changes(int users) {
    std::vector<Change> changes;
    for (int i = 0; i < users; ++i) {
        changes.push_back({Change::Add, i});
        changes.push_back({Change::Edit, i});
        if (i % 3 == 2) {
            changes.push_back({Change::Delete, i - 1});
        }
    }
    return changes;
}

Text IdOf(int user) {
    return "USER" + std::to_string(user);
}

Status Apply(RecordSet& records, const Change& change) {
    if (change.kind == Change::Add) {
        return AddRecord(records, IdOf(change.user), "NAME " + std::to_string(change.user), "0A1B");
    }
    if (auto found = records.FindFirst(IdOf(change.user)); !found) {
        return found;
    }
    if (records.NoMatch()) {
        return Error{-1, "no " + IdOf(change.user)};
    }
    if (change.kind == Change::Delete) {
        return records.Delete();
    }
    Status status = records.Edit();
    status = status ? records.SetValue("Password", "0C2D") : status;
    return status ? records.Update() : status;
}

// The rows the file holds after the first n changes, in rowid order.
std::vector<std::string> RowsAfter(const std::vector<Change>& changes, size_t n) {
    std::map<int, std::string> rows;
    for (size_t i = 0; i < n; ++i) {
        const auto& c = changes[i];
        const std::string prefix = IdOf(c.user) + "|NAME " + std::to_string(c.user) + "|";
        if (c.kind == Change::Add) {
            rows[c.user] = prefix + "0A1B";
        } else if (c.kind == Change::Edit) {
            rows[c.user] = prefix + "0C2D";
        } else {
            rows.erase(c.user);
        }
    }
    std::vector<std::string> list;
    for (const auto& [user, row] : rows) {
        list.push_back(row);
    }
    return list;
}

// Runs in the forked child: opens its own connection, applies the changes and reports each
// one on the pipe once it has returned. Never returns.
[[noreturn]] void Writer(const std::filesystem::path& file, const std::vector<Change>& changes, int report) {
    auto database = OpenDatabase(file);
    if (!database) {
        _exit(2);
    }
    auto records = CreateDynaset(database.value(), "Passwords");
    if (!records) {
        _exit(3);
    }
    for (const auto& change : changes) {
        if (!Apply(*records.value(), change)) {
            _exit(4);
        }
        if (write(report, "+", 1) != 1) {
            _exit(5);
        }
    }
    _exit(0);
}

class KilledWriter : public ::testing::TestWithParam<int> {};

TEST_P(KilledWriter, KeepsEveryAcknowledgedChange) {
    const size_t killAfter = static_cast<size_t>(GetParam());
    const auto changes = Changes(40);
    TempFolder folder;
    const auto file = folder / "password.mdb";
    ASSERT_TRUE(CreateUserFile(file).ok());

    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        Writer(file, changes, report[1]);
    }
    close(report[1]);
    size_t acknowledged = 0;
    char mark = 0;
    while (acknowledged < killAfter && read(report[0], &mark, 1) == 1) {
        ++acknowledged;
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_EQ(acknowledged, killAfter) << "the writer stopped early, status " << status;
    // The writer goes on until the kill lands: what it confirmed meanwhile counts too.
    for (size_t more = 0; more < changes.size() && read(report[0], &mark, 1) == 1; ++more) {
        ++acknowledged;
    }
    close(report[0]);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto records = OpenRecordSet(file);
    ASSERT_TRUE(records);
    EXPECT_EQ(Query(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    const auto stored = Query(file, "SELECT UserID, UserName, Password FROM Passwords ORDER BY rowid");
    // The change under way when the kill came may or may not have reached the file.
    const auto acknowledgedRows = RowsAfter(changes, acknowledged);
    const auto withNext = RowsAfter(changes, acknowledged + 1);
    EXPECT_TRUE(stored == acknowledgedRows || stored == withNext) << ::testing::PrintToString(stored);
    ASSERT_TRUE(records->MoveLast());
    auto count = records->RecordCount();
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(count.value(), static_cast<long>(stored.size()));
    // The file takes writes again, whatever the killed writer left behind.
    ASSERT_TRUE(AddRecord(*records, "AFTER", "AFTER THE KILL", "0E3F"));
    EXPECT_EQ(Query(file, "SELECT UserID FROM Passwords ORDER BY rowid DESC LIMIT 1"),
              std::vector<std::string>{"AFTER"});
    EXPECT_EQ(Query(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

INSTANTIATE_TEST_SUITE_P(AfterChanges, KilledWriter, ::testing::Values(1, 2, 3, 5, 8, 13, 21, 34));

struct LockCase {
    const char* name;
    // What the other process runs to take its lock.
    const char* lock;
    // Starts the operation before the lock is taken (a find, an Edit); the part the lock
    // meets runs in `blocked`.
    std::function<void(RecordSet&)> prepare;
    std::function<Status(RecordSet&)> blocked;
    // What the file holds once the operation, run again after the lock is gone, succeeds.
    std::vector<std::string> after;
};
void PrintTo(const LockCase& c, std::ostream* out) {
    *out << c.name;
}

const std::vector<std::string> kBefore = {"ADMIN|SYSTEM ADMINISTRATOR|0A1B", "JSMITH|JOHN SMITH|0C2D"};

void FindJsmith(RecordSet& r) {
    ASSERT_TRUE(r.FindFirst("JSMITH"));
    ASSERT_FALSE(r.NoMatch());
}
Status AddGuest(RecordSet& r) {
    return AddRecord(r, "GUEST", "GUEST", "0E3F");
}
void BeginEdit(RecordSet& r) {
    FindJsmith(r);
    ASSERT_TRUE(r.Edit());
    ASSERT_TRUE(r.SetValue("UserName", "JOHN Q SMITH"));
}
Status UpdateEdit(RecordSet& r) {
    return r.Update();
}
Status DeleteCurrent(RecordSet& r) {
    return r.Delete();
}
Status FindAdmin(RecordSet& r) {
    return r.FindFirst("ADMIN");
}

const std::vector<std::string> kWithGuest = {"ADMIN|SYSTEM ADMINISTRATOR|0A1B", "JSMITH|JOHN SMITH|0C2D",
                                             "GUEST|GUEST|0E3F"};
const std::vector<std::string> kEdited = {"ADMIN|SYSTEM ADMINISTRATOR|0A1B", "JSMITH|JOHN Q SMITH|0C2D"};
const std::vector<std::string> kDeleted = {"ADMIN|SYSTEM ADMINISTRATOR|0A1B"};

const LockCase kLockCases[] = {
    {"ExclusiveBlocksAddNew", "BEGIN EXCLUSIVE", [](RecordSet&) {}, AddGuest, kWithGuest},
    {"ExclusiveBlocksEdit", "BEGIN EXCLUSIVE", BeginEdit, UpdateEdit, kEdited},
    {"ExclusiveBlocksDelete", "BEGIN EXCLUSIVE", FindJsmith, DeleteCurrent, kDeleted},
    {"ExclusiveBlocksFind", "BEGIN EXCLUSIVE", [](RecordSet&) {}, FindAdmin, kBefore},
    {"ImmediateBlocksAddNew", "BEGIN IMMEDIATE", [](RecordSet&) {}, AddGuest, kWithGuest},
    {"ImmediateBlocksEdit", "BEGIN IMMEDIATE", BeginEdit, UpdateEdit, kEdited},
    {"ImmediateBlocksDelete", "BEGIN IMMEDIATE", FindJsmith, DeleteCurrent, kDeleted},
    // A reader in the middle of a transaction lets the write begin; its commit is what waits.
    {"OpenReadBlocksAddNew", "BEGIN; SELECT count(*) FROM Passwords", [](RecordSet&) {}, AddGuest, kWithGuest},
    {"OpenReadBlocksEdit", "BEGIN; SELECT count(*) FROM Passwords", BeginEdit, UpdateEdit, kEdited},
    {"OpenReadBlocksDelete", "BEGIN; SELECT count(*) FROM Passwords", FindJsmith, DeleteCurrent, kDeleted},
};

class LockedFile : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockedFile, TheBlockedOperationFailsWithBusyAndCanBeRepeated) {
    const auto& c = GetParam();
    TempFolder folder;
    const auto file = folder / "password.mdb";
    ASSERT_TRUE(CreateUserFile(file).ok());
    auto records = OpenRecordSet(file);
    ASSERT_TRUE(records);
    ASSERT_TRUE(AddRecord(*records, "ADMIN", "SYSTEM ADMINISTRATOR", "0A1B"));
    ASSERT_TRUE(AddRecord(*records, "JSMITH", "JOHN SMITH", "0C2D"));

    c.prepare(*records);
    {
        LockHolder holder(file, c.lock);
        ASSERT_TRUE(holder.Locked());
        auto status = c.blocked(*records);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().number & 0xFF, SQLITE_BUSY) << status.error().number;
        EXPECT_FALSE(status.error().description.empty());
    }
    const auto stored = [&] { return Query(file, "SELECT UserID, UserName, Password FROM Passwords ORDER BY rowid"); };
    EXPECT_EQ(stored(), kBefore);

    c.prepare(*records);
    ASSERT_TRUE(c.blocked(*records));
    EXPECT_EQ(stored(), c.after);
    EXPECT_EQ(Query(file, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

INSTANTIATE_TEST_SUITE_P(Cases, LockedFile, ::testing::ValuesIn(kLockCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReservedLock, AnotherProcessAboutToWriteDoesNotBlockFinding) {
    TempFolder folder;
    const auto file = folder / "password.mdb";
    ASSERT_TRUE(CreateUserFile(file).ok());
    auto records = OpenRecordSet(file);
    ASSERT_TRUE(records);
    ASSERT_TRUE(AddRecord(*records, "ADMIN", "SYSTEM ADMINISTRATOR", "0A1B"));
    LockHolder holder(file, "BEGIN IMMEDIATE");
    ASSERT_TRUE(holder.Locked());
    ASSERT_TRUE(records->FindFirst("admin"));
    EXPECT_FALSE(records->NoMatch());
    ASSERT_TRUE(records->MoveFirst());
    EXPECT_FALSE(records->Eof());
}

} // namespace
} // namespace tallowick::testing
