// What a lookup costs in round trips to the server, counted by a relay between the record set
// and the private server, and the server's kept record counter: it follows every kind of
// change, and a wrong value never makes a table with users look empty.
#include "PgTestServer.h"
#include "records/CryptText.h"
#include "records/UserRecords.h"
#include "store/PgStore.h"
#include "store/RecordSet.h"
#include "support/PacketRelay.h"
#include "support/RecordSteps.h"
#include "support/ScriptedWindowing.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace tallowick::testing {
namespace {

using std::chrono::seconds;

class OnServer : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = PrivateServer();
        if (server_.empty()) {
            GTEST_SKIP() << "no private PostgreSQL server was started";
        }
    }

    // A fresh table, the given users in it, and a module whose record set is open on it.
    void Open(const std::vector<Text>& ids) {
        schema_ = std::make_unique<ScratchSchema>(server_, "r");
        const Status created = CreatePgUserTable(schema_->Connection());
        ASSERT_TRUE(created.ok()) << created.error().description;
        auto records = OpenPgDynaset(schema_->Connection());
        ASSERT_TRUE(records.ok()) << records.error().description;
        module_.UserRecords = std::move(records).value();
        for (const Text& id : ids) {
            const Text cipher = CryptText(CryptMode::Encipher, module_.settings.KeyPhrase, ValidPasswordText("SECRET1", "5")).value();
            ASSERT_TRUE(AddRecord(*module_.UserRecords, id, "NAME OF " + id, cipher));
        }
    }

    // Runs SQL on the test's table as its owner.
    void Run(const std::string& sql) { ASSERT_TRUE(RunOnServer(schema_->Connection(), sql)) << sql; }

    std::string server_;
    std::unique_ptr<ScratchSchema> schema_;
    ScriptedWindowing windowing_;
    AccessModule module_{windowing_, Settings{}, "."};
};

using RoundTrips = OnServer;

// The user lists' read in one read group: the count, then every record; gives the round trips.
long CountAndWalk(AccessModule& module, PacketRelay& relay, long records) {
    RecordSet& set = *module.UserRecords;
    EXPECT_TRUE(set.BeginReads().ok());
    EXPECT_EQ(set.RecordCount().value(), records);
    long walked = 0;
    Status moved = set.MoveFirst();
    for (; moved.ok() && !set.Eof(); moved = set.MoveNext()) {
        EXPECT_EQ(set.Fields("UserID").value(), "U" + std::to_string(++walked));
    }
    EXPECT_TRUE(moved.ok());
    set.EndReads();
    EXPECT_EQ(walked, records);
    return relay.RoundTrips();
}

TEST_F(RoundTrips, ALookupIsOneRoundTripAndAListAFewPerTenThousand) {
    const struct {
        const char* what;
        std::vector<Text> ids;
        int moreRows; // added on the server beside the users
        // Returns the round trips it made, as the relay counts them.
        std::function<long(AccessModule&, PacketRelay&)> call;
        long roundTrips;
    } cases[] = {
        {"ReadUser of the current user",
         {"ADMIN", "OTHER"},
         0,
         [](AccessModule& module, PacketRelay& relay) -> long {
             module.CurrentUserID = "admin";
             EXPECT_TRUE(ReadUser(module, true, module.CurrentUserID));
             EXPECT_EQ(module.CurrentUserName, "NAME OF ADMIN");
             EXPECT_EQ(module.CurrentPassword, "SECRET1");
             return relay.RoundTrips();
         },
         1},
        {"ReadUser of an ID nobody has",
         {"ADMIN"},
         0,
         [](AccessModule& module, PacketRelay& relay) -> long {
             module.CurrentUserID = "NOBODY";
             EXPECT_FALSE(ReadUser(module, true, module.CurrentUserID));
             EXPECT_EQ(module.CurrentPassword, kAbsentIDMark);
             return relay.RoundTrips();
         },
         1},
        {"ReadUser of another user's record",
         {"ADMIN", "OTHER"},
         0,
         [](AccessModule& module, PacketRelay& relay) -> long {
             Text info = "Other";
             EXPECT_TRUE(ReadUser(module, false, info));
             EXPECT_EQ(FieldsOf(info).front(), "SECRET1");
             return relay.RoundTrips();
         },
         1},
        {"ReadUser on an empty table",
         {},
         0,
         [](AccessModule& module, PacketRelay& relay) -> long {
             module.CurrentUserID = "ADMIN";
             EXPECT_FALSE(ReadUser(module, true, module.CurrentUserID));
             EXPECT_EQ(module.CurrentUserID, kEmptyTableMark);
             return relay.RoundTrips();
         },
         1},
        // The find and the edit in one statement; the second write, so that what a record set
        // prepares when first used is not counted.
        {"WriteUser rewriting a user",
         {"ADMIN", "OTHER"},
         0,
         [](AccessModule& module, PacketRelay& relay) -> long {
             for (const char* password : {"FIRST1|2|x|y", "SECOND1|2|x|y"}) {
                 relay.ResetRoundTrips();
                 Text record = password;
                 WriteUser(module, false, "OTHER", "NEW NAME", record);
             }
             const long trips = relay.RoundTrips();
             Text info = "OTHER";
             EXPECT_TRUE(ReadUser(module, false, info));
             EXPECT_EQ(info, "SECOND1|2|x|y");
             return trips;
         },
         1},
        // The user lists' read: the count and the walk's first two batches of 8,192 leave in
        // one exchange, and a first batch shorter than it asked for ends the walk. It was 5
        // when the count had a round trip of its own, the batches began at 512 and doubled, and
        // an empty batch ended the walk.
        {"a count and a walk of 3,000 records in one read group",
         {},
         3000,
         [](AccessModule& module, PacketRelay& relay) -> long { return CountAndWalk(module, relay, 3000); },
         1},
        // Past the first exchange, one batch leaves as each arrives, two on their way: the
        // third batch is the short one that ends the walk, the fourth the one sent with it.
        {"a count and a walk of 20,000 records in one read group",
         {},
         20000,
         [](AccessModule& module, PacketRelay& relay) -> long { return CountAndWalk(module, relay, 20000); },
         3},
        // A tool's walk that reads every password, outside a read group: six batches of 512
        // and the empty one, and one round trip more for the first batch's passwords, since
        // the later batches bring them along.
        {"a walk of 3,000 records reading every password",
         {},
         3000,
         [](AccessModule& module, PacketRelay& relay) -> long {
             RecordSet& records = *module.UserRecords;
             long read = 0;
             Status moved = records.MoveFirst();
             for (; moved.ok() && !records.Eof(); moved = records.MoveNext()) {
                 read += records.Fields("Password").value() == "P" + records.Fields("UserID").value() ? 1 : 0;
             }
             EXPECT_TRUE(moved.ok());
             EXPECT_EQ(read, 3000);
             return relay.RoundTrips();
         },
         8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PacketRelay relay(server_, std::chrono::microseconds(0), seconds(60));
        ASSERT_TRUE(relay.ok());
        Open(c.ids);
        Run("INSERT INTO Passwords(UserID, Password) SELECT 'U' || n, 'PU' || n FROM generate_series(1, " +
            std::to_string(c.moreRows) + ") AS n");
        // The same table, now through the relay.
        auto records = OpenPgDynaset(relay.Through(schema_->Connection()));
        ASSERT_TRUE(records.ok()) << records.error().description;
        module_.UserRecords = std::move(records).value();
        relay.ResetRoundTrips();
        windowing_.Clear();
        EXPECT_EQ(c.call(module_, relay), c.roundTrips);
        for (const ShownBox& box : windowing_.boxes) {
            EXPECT_EQ(box.title, "Update OK") << box.prompt;
        }
    }
}

using RecordCounter = OnServer;

TEST_F(RecordCounter, FollowsEveryKindOfChange) {
    Open({"ADMIN"});
    const struct {
        const char* sql; // nullptr: a delete through the record set
        long count;
    } steps[] = {
        {"INSERT INTO Passwords(UserID) SELECT 'U' || n FROM generate_series(1, 50) AS n", 51},
        {"DELETE FROM Passwords WHERE UserID LIKE 'U1%'", 40},
        {"BEGIN; INSERT INTO Passwords(UserID) VALUES ('GONE'); DELETE FROM Passwords; ROLLBACK", 40},
        {nullptr, 39},
        {"TRUNCATE Passwords", 0},
        {"INSERT INTO Passwords(UserID) VALUES ('A'), ('B')", 2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.sql != nullptr ? step.sql : "Delete");
        if (step.sql != nullptr) {
            Run(step.sql);
        } else {
            ASSERT_TRUE(module_.UserRecords->FindFirst("ADMIN").ok());
            ASSERT_TRUE(module_.UserRecords->Delete().ok());
        }
        EXPECT_EQ(QueryOnServer(schema_->Connection(), "SELECT Records FROM PasswordsRecordCount"),
                  std::vector<std::string>{std::to_string(step.count)});
        EXPECT_EQ(module_.UserRecords->RecordCount().value(), step.count);
    }
}

TEST_F(RecordCounter, AWrongCounterNeverMakesATableWithUsersLookEmpty) {
    const struct {
        const char* what;
        const char* sql;
        bool withUsers;
        long count; // what RecordCount says
    } cases[] = {
        {"counter at 0", "UPDATE PasswordsRecordCount SET Records = 0", true, 2},
        {"counter below 0", "UPDATE PasswordsRecordCount SET Records = -4", true, 2},
        {"counter row gone", "DELETE FROM PasswordsRecordCount", true, 2},
        {"a table made before the counter",
         "DROP TRIGGER PasswordsCountAdds ON Passwords; DROP TRIGGER PasswordsCountRemovals ON Passwords; "
         "DROP TRIGGER PasswordsCountEmptied ON Passwords; DROP TABLE PasswordsRecordCount",
         true, 2},
        // Too high is believed, and harmless: the find decides.
        {"counter too high", "UPDATE PasswordsRecordCount SET Records = 1000", true, 1000},
        {"counter above 0 on an empty table", "UPDATE PasswordsRecordCount SET Records = 7", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Open(c.withUsers ? std::vector<Text>{"ADMIN", "OTHER"} : std::vector<Text>{});
        Run(c.sql);
        auto records = OpenPgDynaset(schema_->Connection());
        ASSERT_TRUE(records.ok()) << records.error().description;
        module_.UserRecords = std::move(records).value();
        EXPECT_EQ(module_.UserRecords->RecordCount().value(), c.count);
        module_.CurrentUserID = "ADMIN";
        EXPECT_EQ(ReadUser(module_, true, module_.CurrentUserID).found(), c.withUsers);
        EXPECT_EQ(module_.CurrentUserID, c.withUsers ? "ADMIN" : kEmptyTableMark);
        EXPECT_EQ(module_.CurrentPassword, c.withUsers ? Text("SECRET1") : Text(kEmptyTableMark));
        EXPECT_TRUE(windowing_.boxes.empty());
    }
}

} // namespace
} // namespace tallowick::testing
