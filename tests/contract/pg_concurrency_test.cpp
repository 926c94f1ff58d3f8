// Several workstations writing to one server at once: every confirmed change is kept, and an
// edit of a record that another workstation changed since it was read is refused, not lost;
// a list's walk, which reads ahead, gives every record once however the keys lie.
#include "PgTestServer.h"
#include "store/PgStore.h"
#include "store/RecordSet.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tallowick {
namespace {

constexpr int kWorkstations = 4;
constexpr int kRoundsEach = 150;
constexpr int kSharedRecords = 3;

void Add(RecordSet& records, const Text& id, const Text& password) {
    if (!records.AddNew() || !records.SetValue("UserID", id) || !records.SetValue("UserName", "N") ||
        !records.SetValue("Password", password) || !records.Update()) {
        ADD_FAILURE() << "cannot add " << id;
    }
}

// One workstation: adds users of its own and edits the shared ones, reporting each outcome
// on the pipe as a line: "add ID", "edit ID BEFORE AFTER", "conflict ID" or "failed ...".
[[noreturn]] void Workstation(int number, const std::string& connection, int out) {
    auto opened = OpenPgDynaset(connection);
    const auto say = [&](const std::string& line) {
        const std::string text = line + "\n";
        (void)!write(out, text.data(), text.size());
    };
    if (!opened) {
        say("failed open " + opened.error().description);
        _exit(1);
    }
    RecordSet& records = *opened.value();
    for (int round = 0; round < kRoundsEach; ++round) {
        const Text own = "W" + std::to_string(number) + "_" + std::to_string(round);
        if (!records.AddNew() || !records.SetValue("UserID", own) || !records.SetValue("Password", "P") ||
            !records.Update()) {
            say("failed add " + own);
            continue;
        }
        say("add " + own);

        const Text shared = "SHARED" + std::to_string(round % kSharedRecords);
        if (!records.FindFirst(shared) || records.NoMatch()) {
            say("failed find " + shared);
            continue;
        }
        const Text before = records.Fields("Password").value();
        const Text after = std::to_string(number) + "." + std::to_string(round);
        // Give the others a chance to change the record between the read and the write.
        usleep(200);
        if (!records.Edit() || !records.SetValue("Password", after)) {
            say("failed edit " + shared);
            continue;
        }
        const Status saved = records.Update();
        if (saved) {
            say("edit " + shared + " " + before + " " + after);
        } else if (saved.error().number == recordset_error::kDataChanged) {
            say("conflict " + shared);
        } else {
            say("failed update " + std::to_string(saved.error().number) + " " + saved.error().description);
        }
    }
    _exit(0);
}

TEST(Workstations, KeepEveryConfirmedChangeAndReportConflicts) {
    const std::string server = testing::PrivateServer();
    if (server.empty()) {
        GTEST_SKIP() << "no private PostgreSQL server was started";
    }
    const testing::ScratchSchema schema(server, "w");
    const std::string connection = schema.Connection();
    ASSERT_TRUE(CreatePgUserTable(connection).ok());
    {
        auto records = OpenPgDynaset(connection);
        ASSERT_TRUE(records.ok());
        for (int n = 0; n < kSharedRecords; ++n) {
            Add(*records.value(), "SHARED" + std::to_string(n), "start");
        }
    }

    int pipes[2];
    ASSERT_EQ(pipe(pipes), 0);
    std::vector<pid_t> children;
    for (int n = 1; n <= kWorkstations; ++n) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipes[0]);
            Workstation(n, connection, pipes[1]);
        }
        children.push_back(child);
    }
    close(pipes[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(pipes[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<size_t>(got));
    }
    close(pipes[0]);
    for (const pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }

    std::set<Text> added;
    std::map<Text, std::map<Text, Text>> chains; // record -> before -> after
    std::map<Text, int> edits;
    int conflicts = 0;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind, id, before, after;
        fields >> kind >> id >> before >> after;
        if (kind == "add") {
            added.insert(id);
        } else if (kind == "edit") {
            EXPECT_TRUE(chains[id].emplace(before, after).second)
                << "two confirmed edits of " << id << " from " << before << ": one of them was lost";
            ++edits[id];
        } else if (kind == "conflict") {
            ++conflicts;
        } else {
            ADD_FAILURE() << line;
        }
    }

    auto reader = OpenPgDynaset(connection);
    ASSERT_TRUE(reader.ok());
    RecordSet& records = *reader.value();
    for (const Text& id : added) {
        ASSERT_TRUE(records.FindFirst(id).ok());
        EXPECT_FALSE(records.NoMatch()) << "a confirmed add is missing: " << id;
    }
    EXPECT_EQ(records.RecordCount().value(), static_cast<long>(added.size()) + kSharedRecords);
    // Each shared record's confirmed edits form one unbroken chain from "start" to what it holds.
    for (int n = 0; n < kSharedRecords; ++n) {
        const Text id = "SHARED" + std::to_string(n);
        Text value = "start";
        int steps = 0;
        for (auto next = chains[id].find(value); next != chains[id].end(); next = chains[id].find(value)) {
            value = next->second;
            ++steps;
        }
        EXPECT_EQ(steps, edits[id]) << id;
        ASSERT_TRUE(records.FindFirst(id).ok());
        EXPECT_EQ(records.Fields("Password").value(), value) << id;
    }
    std::printf("workstations: %d processes, %zu adds and %d edits confirmed, %d conflicting edits refused\n",
                kWorkstations, added.size(), edits["SHARED0"] + edits["SHARED1"] + edits["SHARED2"], conflicts);
}

// A write of another workstation that comes while a rekey holds the server's key check waits
// for the rekey's commit and is then refused, each kind of write; given the phrase the rekey
// left, it writes again.
TEST(Workstations, AWriteDuringARekeyWaitsAndIsRefused) {
    const std::string server = testing::PrivateServer();
    if (server.empty()) {
        GTEST_SKIP() << "no private PostgreSQL server was started";
    }
    const testing::ScratchSchema schema(server, "k");
    const std::string connection = schema.Connection();
    ASSERT_TRUE(CreatePgUserTable(connection).ok());
    auto rekeyOpened = OpenPgDynaset(connection);
    auto writerOpened = OpenPgDynaset(connection);
    ASSERT_TRUE(rekeyOpened.ok() && writerOpened.ok());
    RecordSet& rekey = *rekeyOpened.value();
    RecordSet& writer = *writerOpened.value();
    rekey.GuardWrites("Old Phrase");
    writer.GuardWrites("Old Phrase");
    Add(writer, "FIRST", "P");
    Add(writer, "SECOND", "P");
    const struct {
        const char* what;
        std::function<Status()> write;
    } writes[] = {
        {"an add",
         [&] {
             Status begun = writer.AddNew();
             begun = begun ? writer.SetValue("UserID", "THIRD") : begun;
             return begun ? writer.Update() : begun;
         }},
        {"an edit",
         [&] {
             Status found = writer.FindFirst("FIRST");
             found = found ? writer.Edit() : found;
             found = found ? writer.SetValue("Password", "Q") : found;
             return found ? writer.Update() : found;
         }},
        {"a rewrite made by its find",
         [&] {
             writer.AnnounceRewrite("FIRST", "N", "Q");
             Status found = writer.FindFirst("FIRST");
             if (found && writer.NoMatch()) {
                 return Status(Error{0, "the find of the rewrite matched nothing"});
             }
             found = found ? writer.Edit() : found;
             found = found ? writer.SetValue("UserName", "N") : found;
             found = found ? writer.SetValue("Password", "Q") : found;
             return found ? writer.Update() : found;
         }},
        {"a delete",
         [&] {
             Status found = writer.FindFirst("SECOND");
             return found ? writer.Delete() : found;
         }},
    };
    int round = 0;
    for (const auto& write : writes) {
        SCOPED_TRACE(write.what);
        const Text before = round % 2 == 0 ? "Old Phrase" : "New Phrase";
        const Text after = round % 2 == 0 ? "New Phrase" : "Old Phrase";
        ++round;
        ASSERT_TRUE(rekey.BeginTransaction().ok());
        const auto fits = rekey.KeyCheckFits(before);
        ASSERT_TRUE(fits.ok()) << fits.error().description;
        auto written = std::async(std::launch::async, write.write);
        EXPECT_EQ(written.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
            << "the write did not wait for the rekey";
        ASSERT_TRUE(rekey.KeepKeyCheck(after).ok());
        ASSERT_TRUE(rekey.CommitTransaction().ok());
        const Status landed = written.get();
        ASSERT_FALSE(landed.ok());
        EXPECT_EQ(landed.error().number, recordset_error::kKeyPhraseChanged) << landed.error().description;
        writer.GuardWrites(after);
        // The writer given the phrase the rekey left writes again.
        ASSERT_TRUE(write.write().ok());
        if (round == 1) {
            ASSERT_TRUE(testing::RunOnServer(connection, "DELETE FROM Passwords WHERE UserID = 'THIRD'"));
        }
    }
}

// A rekey locks the key check first and then reads the records, so it must read them as they
// stand once it holds the lock, including a record a writer committed while it waited, even
// where the server's default isolation would keep a snapshot from before the wait.
TEST(Workstations, ARekeysTransactionReadsTheRecordsCommittedWhileItWaitedForTheKeyCheck) {
    const std::string server = testing::PrivateServer();
    if (server.empty()) {
        GTEST_SKIP() << "no private PostgreSQL server was started";
    }
    testing::ScratchSchema schema(server, "k");
    ASSERT_TRUE(CreatePgUserTable(schema.Connection()));
    const std::string repeatable = server + " options='-csearch_path=" + schema.name() +
                                   " -cdefault_transaction_isolation=repeatable\\\\ read'";
    auto writer = OpenPgDynaset(repeatable);
    auto rekey = OpenPgDynaset(repeatable);
    ASSERT_TRUE(writer && rekey);
    ASSERT_EQ(testing::QueryOnServer(repeatable, "SHOW default_transaction_isolation"),
              std::vector<std::string>{"repeatable read"});
    writer.value()->GuardWrites("Phrase 0");
    ASSERT_TRUE(writer.value()->BeginTransaction());
    Add(*writer.value(), "NNORTH", "P");
    Status committed;
    std::thread later([&] {
        usleep(300000);
        committed = writer.value()->CommitTransaction();
    });
    ASSERT_TRUE(rekey.value()->BeginTransaction());
    const auto fits = rekey.value()->KeyCheckFits("Phrase 0");
    later.join();
    ASSERT_TRUE(committed);
    ASSERT_TRUE(fits);
    int seen = 0;
    for (Status moved = rekey.value()->MoveFirst(); moved && !rekey.value()->Eof(); moved = rekey.value()->MoveNext()) {
        ++seen;
    }
    EXPECT_EQ(seen, 1) << "the rekey would leave NNORTH in the old phrase";
    rekey.value()->RollbackTransaction();
}

// A list's walk has two batches on their way while the caller reads one, each sent before the
// answer of the one before it. Records another workstation deletes meanwhile change where
// those end: every record that stays must come once, in order. A record deleted after its
// batch was read may still come, as with any batch read ahead.
TEST(Workstations, AListsWalkGivesEveryRecordThatStaysWhileAnotherDeletes) {
    const std::string server = testing::PrivateServer();
    if (server.empty()) {
        GTEST_SKIP() << "no private PostgreSQL server was started";
    }
    constexpr int kRecords = 30000;
    const testing::ScratchSchema schema(server, "d");
    ASSERT_TRUE(CreatePgUserTable(schema.Connection()).ok());
    ASSERT_TRUE(
        testing::RunOnServer(schema.Connection(), "INSERT INTO Passwords(UserID, Password) SELECT 'U' || n, 'P' FROM "
                                                  "generate_series(1, " +
                                                      std::to_string(kRecords) + ") AS n"));
    auto opened = OpenPgDynaset(schema.Connection());
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    RecordSet& records = *opened.value();
    // Deleted while the walk reads its first batch: in the third, already read on the server,
    // and in the fourth, not yet read.
    const struct {
        int from;
        int to;
    } doomed[] = {{17001, 18000}, {26001, 26500}};
    std::set<int> gone;
    std::vector<int> seen;
    ASSERT_TRUE(records.BeginReads().ok());
    ASSERT_EQ(records.RecordCount().value(), kRecords);
    Status moved = records.MoveFirst();
    for (; moved.ok() && !records.Eof(); moved = records.MoveNext()) {
        seen.push_back(std::stoi(records.Fields("UserID").value().substr(1)));
        if (seen.size() == 100) {
            // Time for the batches sent so far to be read on the server.
            usleep(300000);
            for (const auto& range : doomed) {
                ASSERT_TRUE(testing::RunOnServer(schema.Connection(), "DELETE FROM Passwords WHERE RecordID BETWEEN " +
                                                                          std::to_string(range.from) + " AND " +
                                                                          std::to_string(range.to)));
                for (int n = range.from; n <= range.to; ++n) {
                    gone.insert(n);
                }
            }
        }
    }
    records.EndReads();
    ASSERT_TRUE(moved.ok()) << moved.error().description;
    ASSERT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << "a record came twice";
    std::vector<int> missing;
    for (int n = 1; n <= kRecords; ++n) {
        if (gone.count(n) == 0 && !std::binary_search(seen.begin(), seen.end(), n)) {
            missing.push_back(n);
        }
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " records that stay did not come, the first " << missing.front();
}

// A list's walk reads its later batches before the answers of those before them come, from
// where it reckons they end; keys that thin out, gap or crowd after the first batch must not
// cost a record, nor give one twice.
TEST(ListWalk, GivesEveryRecordOnceWhereverTheKeysThinGapOrCrowd) {
    const std::string server = testing::PrivateServer();
    if (server.empty()) {
        GTEST_SKIP() << "no private PostgreSQL server was started";
    }
    constexpr int kRecords = 40000;
    const struct {
        const char* what;
        const char* deleted; // the condition on RecordID of the records deleted before the walk
    } cases[] = {
        {"every other key gone in the first two batches' span", "RecordID <= 16384 AND RecordID % 2 = 1"},
        {"a gap after the first batch", "RecordID BETWEEN 8193 AND 30000"},
        {"keys that thin out in the second batch", "RecordID BETWEEN 8193 AND 16384 AND RecordID % 5 <> 0"},
        {"none gone", "false"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const testing::ScratchSchema schema(server, "g");
        ASSERT_TRUE(CreatePgUserTable(schema.Connection()).ok());
        ASSERT_TRUE(testing::RunOnServer(schema.Connection(),
                                         "INSERT INTO Passwords(UserID, Password) SELECT 'U' || n, 'P' FROM "
                                         "generate_series(1, " +
                                             std::to_string(kRecords) + ") AS n"));
        ASSERT_TRUE(testing::RunOnServer(schema.Connection(), std::string("DELETE FROM Passwords WHERE ") + c.deleted));
        std::vector<Text> expected;
        for (const std::string& id :
             testing::QueryOnServer(schema.Connection(), "SELECT UserID FROM Passwords ORDER BY RecordID")) {
            expected.push_back(id);
        }
        auto opened = OpenPgDynaset(schema.Connection());
        ASSERT_TRUE(opened.ok()) << opened.error().description;
        RecordSet& records = *opened.value();
        ASSERT_TRUE(records.BeginReads().ok());
        ASSERT_EQ(records.RecordCount().value(), static_cast<long>(expected.size()));
        std::vector<Text> seen;
        Status moved = records.MoveFirst();
        for (; moved.ok() && !records.Eof(); moved = records.MoveNext()) {
            seen.push_back(records.Fields("UserID").value());
        }
        records.EndReads();
        ASSERT_TRUE(moved.ok()) << moved.error().description;
        EXPECT_EQ(seen.size(), expected.size());
        EXPECT_TRUE(seen == expected);
    }
}

} // namespace
} // namespace tallowick
