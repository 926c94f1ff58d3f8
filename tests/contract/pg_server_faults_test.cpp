// The server store when something goes wrong on the server's side: a text holding code 0,
// another session's SHARE lock, a frozen server, a restart, and a connection lost in the middle
// of a write.
#include "../tools/AdminRunner.h"
#include "PgTestServer.h"
#include "app/Main.h"
#include "records/CryptText.h"
#include "records/NewPasswordText.h"
#include "records/PasswordText.h"
#include "records/UserRecords.h"
#include "store/PgStore.h"
#include "store/RecordSet.h"
#include "support/PacketRelay.h"
#include "support/RecordSteps.h"
#include "support/ScriptedWindowing.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace tallowick {
namespace {

using namespace std::chrono_literals;
using testing::AddRecord;
using testing::EditRecord;
using testing::ScriptedWindowing;
using testing::ShownBox;

// Far more than any bound the store promises, so that only a wait without limit reaches it.
constexpr auto kWatchdog = 30s;

// The rows as the server holds them, "ID|NAME|PASSWORD" each, in record order.
std::vector<std::string> ServerRows(const std::string& connection) {
    return testing::QueryOnServer(connection, "SELECT UserID, UserName, Password FROM Passwords ORDER BY RecordID");
}

// A session of another program on the same server, kept open while the test runs.
class OtherSession {
public:
    explicit OtherSession(const std::string& connection) : connection_(PQconnectdb(connection.c_str())) {}
    ~OtherSession() { PQfinish(connection_); }
    OtherSession(const OtherSession&) = delete;
    OtherSession& operator=(const OtherSession&) = delete;
    bool Run(const std::string& sql) {
        PGresult* result = PQexec(connection_, sql.c_str());
        const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
        if (!ok) {
            ADD_FAILURE() << sql << ": " << PQerrorMessage(connection_);
        }
        PQclear(result);
        return ok;
    }

private:
    PGconn* connection_;
};

class ServerFaults : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = testing::PrivateServer();
        if (server_.empty()) {
            GTEST_SKIP() << "no private PostgreSQL server was started";
        }
        schema_ = std::make_unique<testing::ScratchSchema>(server_, "f");
        ASSERT_TRUE(CreatePgUserTable(Connection()).ok());
        auto opened = OpenPgDynaset(Connection());
        ASSERT_TRUE(opened.ok()) << opened.error().description;
        records_ = std::move(opened).value();
        ASSERT_TRUE(AddRecord(*records_, "ADMIN", "THE BOSS", "C0FFEE").ok());
    }
    std::string Connection() const { return schema_->Connection(); }

    std::string server_;
    std::unique_ptr<testing::ScratchSchema> schema_;
    std::unique_ptr<RecordSet> records_;
};

TEST_F(ServerFaults, ATextHoldingCodeZeroIsRefusedAndNeverStoredCut) {
    using namespace std::string_literals;
    const struct {
        const char* name;
        std::function<Status(RecordSet&)> change;
    } cases[] = {
        {"an add whose ID would be cut to an existing one",
         [](RecordSet& r) { return AddRecord(r, "ADMIN\0XYZ"s, "MALLORY", "BAD"); }},
        {"an add whose ID would be cut to a new one", [](RecordSet& r) { return AddRecord(r, "NU\0LL"s, "N", "P"); }},
        {"an add whose name would be cut", [](RecordSet& r) { return AddRecord(r, "JDOE", "JANE\0 DOE"s, "P"); }},
        {"an add whose cipher text would be cut", [](RecordSet& r) { return AddRecord(r, "JDOE", "JANE", "AB\0CD"s); }},
        {"an edit of the name", [](RecordSet& r) { return EditRecord(r, "ADMIN", "UserName", "X\0Y"s); }},
        {"an edit of the cipher text", [](RecordSet& r) { return EditRecord(r, "ADMIN", "Password", "BEEF\0"s); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Status status = c.change(*records_);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().number, recordset_error::kNotRepresentable);
        EXPECT_EQ(status.error().description,
                  "The text holds the character code 0, which the server cannot store; nothing was sent.");
        EXPECT_EQ(ServerRows(Connection()), std::vector<std::string>{"ADMIN|THE BOSS|C0FFEE"});
    }
    // No record can hold such an ID, so a lookup finds none rather than the ID cut short.
    ASSERT_TRUE(records_->FindFirst("ADMIN\0XYZ"s).ok());
    EXPECT_TRUE(records_->NoMatch());
    // Every other code of the code page goes to the server and comes back whole.
    Text all;
    for (int code = 1; code < 256; ++code) {
        all += static_cast<char>(code);
    }
    ASSERT_TRUE(AddRecord(*records_, "EVERY", all, "P").ok());
    ASSERT_TRUE(records_->FindFirst("every").ok());
    EXPECT_EQ(records_->Fields("UserName").value(), all);
}

TEST_F(ServerFaults, LookupsAndListsGoOnWhileAnotherSessionHoldsAShareLock) {
    // The tool's list refuses a table whose records do not decipher, so ADMIN's is a real one.
    const Text cipher = CryptText(CryptMode::Encipher, Settings{}.KeyPhrase, NewPasswordText("SECRET1", "5")).value();
    ASSERT_TRUE(EditRecord(*records_, "ADMIN", "Password", cipher).ok());
    OtherSession indexer(Connection());
    ASSERT_TRUE(indexer.Run("BEGIN; CREATE INDEX PasswordsByName ON Passwords(UserName)"));

    // A new workstation opens, and its login's lookup and the tool's list read the table.
    auto opened = OpenPgDynaset(Connection());
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    RecordSet& records = *opened.value();
    ASSERT_TRUE(records.MoveLast().ok());
    EXPECT_EQ(records.RecordCount().value(), 1);
    ASSERT_TRUE(records.FindFirst("admin").ok());
    EXPECT_FALSE(records.NoMatch());
    const auto list = testing::RunAdmin({"list", "--store=postgresql:" + Connection()});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out.rfind("ADMIN\t", 0), 0u) << list.out;

    // A write waits for the lock its bounded time and fails; it goes through once the lock is gone.
    const Status blocked = AddRecord(records, "JDOE", "JANE", "P");
    ASSERT_FALSE(blocked.ok());
    EXPECT_EQ(blocked.error().description.rfind("SQLSTATE 55P03: ", 0), 0u) << blocked.error().description;
    ASSERT_TRUE(indexer.Run("COMMIT"));
    EXPECT_TRUE(AddRecord(records, "JDOE", "JANE", "P").ok());
}

// Runs the step on a thread; gives the seconds it took, or a negative number when it was still
// waiting at the watchdog, which then thaws the server so that the step can end.
double SecondsUntilItEnds(testing::OwnServer& server, const std::function<void()>& step) {
    const auto start = std::chrono::steady_clock::now();
    auto done = std::async(std::launch::async, step);
    const bool ended = done.wait_for(kWatchdog) == std::future_status::ready;
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    server.Thaw();
    done.wait();
    return ended ? took.count() : -1;
}

Settings ServerSettings(const std::string& connection) {
    Settings settings;
    settings.Store = kPostgresStorePrefix + connection;
    return settings;
}

class RecordingWindows : public StartWindows {
public:
    void ShowMainForm() override { shown.emplace_back("MainForm"); }
    void ShowLoginDialog() override { shown.emplace_back("frmPassWord"); }
    std::vector<std::string> shown;
};

class OwnServerFaults : public ::testing::Test {
protected:
    void SetUp() override {
        if (testing::PrivateServer().empty()) {
            GTEST_SKIP() << "no private PostgreSQL server was started";
        }
        server_ = std::make_unique<testing::OwnServer>("own");
        ASSERT_TRUE(server_->started());
        ASSERT_TRUE(CreatePgUserTable(server_->Connection()).ok());
        auto records = OpenPgDynaset(server_->Connection());
        ASSERT_TRUE(records.ok());
        Text boss = CryptText(CryptMode::Encipher, Settings{}.KeyPhrase, NewPasswordText("SECRET1", "5")).value();
        ASSERT_TRUE(AddRecord(*records.value(), "BOSS", "THE BOSS", boss).ok());
    }
    std::string Store() const { return "--store=postgresql:" + server_->Connection(); }

    // The program started and logged in as BOSS, as the login dialog does it.
    void LogIn() {
        module_ = std::make_unique<AccessModule>(windowing_, ServerSettings(server_->Connection()), folder_.path());
        RecordingWindows windows;
        Main(*module_, windows);
        ASSERT_EQ(windows.shown, (std::vector<std::string>{"MainForm", "frmPassWord"}));
        module_->CurrentUserID = "BOSS";
        ASSERT_TRUE(ReadUser(*module_, true, module_->CurrentUserID));
        ASSERT_EQ(module_->CurrentPassword, "SECRET1");
        windowing_.Clear();
    }

    std::unique_ptr<testing::OwnServer> server_;
    testing::TempFolder folder_;
    ScriptedWindowing windowing_;
    std::unique_ptr<AccessModule> module_;
};

TEST_F(OwnServerFaults, AFrozenServerGivesEachStepItsErrorInBoundedTime) {
    LogIn();
    const int connectBound = kPgConnectSeconds + 2;
    const int answerBound = kPgAnswerSeconds + 2;
    const struct {
        const char* name;
        std::function<void()> step;
        std::function<void()> expect;
        int bound;
    } cases[] = {
        {"a lookup of the logged-in program", [&] { ReadUser(*module_, true, module_->CurrentUserID); },
         [&] {
             ASSERT_FALSE(windowing_.boxes.empty());
             EXPECT_EQ(windowing_.boxes[0].prompt.rfind("Read Error Occurred. SQLSTATE 08006: ", 0), 0u)
                 << windowing_.boxes[0].prompt;
         },
         // The lost answer's bound; the next step's new connection then waits its own bound.
         answerBound + connectBound},
        {"a change of password of the logged-in program",
         [&] {
             Text record = NewPasswordText("SECRET2", "5");
             WriteUser(*module_, false, "BOSS", "THE BOSS", record);
         },
         [&] {
             ASSERT_EQ(windowing_.boxes.size(), 1u);
             EXPECT_EQ(windowing_.boxes[0].prompt.rfind("Write Error Occurred. SQLSTATE 08006: ", 0), 0u)
                 << windowing_.boxes[0].prompt;
         },
         // The lost answer's bound, then one attempt to reconnect and look the change up.
         answerBound + connectBound},
        {"a start of the program",
         [&] {
             AccessModule other(windowing_, ServerSettings(server_->Connection()), folder_.path());
             RecordingWindows windows;
             Main(other, windows);
         },
         [&] {
             ASSERT_EQ(windowing_.boxes.size(), 1u);
             EXPECT_EQ(windowing_.boxes[0].title, "Missing or Corrupt Password File");
         },
         connectBound},
        {"the tool's list",
         [&] {
             const auto run = testing::RunAdmin({"list", Store()});
             EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
         },
         [] {}, connectBound},
        {"the tool's passwd",
         [&] {
             const auto run = testing::RunAdmin({"passwd", Store(), "BOSS"}, "SECRET3\nSECRET3\n");
             EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
         },
         [] {}, connectBound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        windowing_.Clear();
        server_->Freeze();
        const double seconds = SecondsUntilItEnds(*server_, c.step);
        std::printf("frozen server: %s ended after %.1f s\n", c.name, seconds);
        ASSERT_GE(seconds, 0) << "still waiting after " << kWatchdog.count() << " s";
        EXPECT_LE(seconds, c.bound);
        c.expect();
    }
    // Thawed, the same program goes on without a restart.
    windowing_.Clear();
    module_->CurrentUserID = "BOSS";
    EXPECT_TRUE(ReadUser(*module_, true, module_->CurrentUserID));
    EXPECT_EQ(windowing_.boxes, std::vector<ShownBox>{});
}

TEST_F(OwnServerFaults, TheProgramGoesOnAfterTheServerRestartsOrComesBack) {
    LogIn();
    ASSERT_TRUE(server_->Restart());
    Text record = NewPasswordText("SECRET2", "5");
    WriteUser(*module_, false, "BOSS", "THE BOSS", record);
    EXPECT_EQ(windowing_.boxes, (std::vector<ShownBox>{{"Updates were successfull.", vbInformation, "Update OK"}}));
    EXPECT_EQ(ServerRows(server_->Connection()), std::vector<std::string>{"BOSS|THE BOSS|" + record});
    Text added = NewPasswordText("START1", "2");
    WriteUser(*module_, true, "JDOE", "JANE DOE", added);
    EXPECT_EQ(windowing_.boxes.back(), (ShownBox{"Updates were successfull.", vbInformation, "Update OK"}));

    // While the server is down each step fails with its box; the first after it is back works.
    ASSERT_TRUE(server_->Down());
    windowing_.Clear();
    Text refused = NewPasswordText("START2", "2");
    WriteUser(*module_, true, "MMAJOR", "MARY MAJOR", refused);
    ASSERT_EQ(windowing_.boxes.size(), 1u);
    EXPECT_EQ(windowing_.boxes[0].prompt.rfind("Write Error Occurred. SQLSTATE 08006: ", 0), 0u)
        << windowing_.boxes[0].prompt;
    ASSERT_TRUE(server_->Up());
    windowing_.Clear();
    module_->CurrentUserID = "BOSS";
    ASSERT_TRUE(ReadUser(*module_, true, module_->CurrentUserID));
    EXPECT_EQ(module_->CurrentPassword, "SECRET2");
    Text again = NewPasswordText("START2", "2");
    WriteUser(*module_, true, "MMAJOR", "MARY MAJOR", again);
    EXPECT_EQ(windowing_.boxes, (std::vector<ShownBox>{{"Updates were successfull.", vbInformation, "Update OK"}}));
    EXPECT_EQ(ServerRows(server_->Connection()).size(), 3u);
}

// A list's walk sends for its next batches while the caller reads the current one; a restart
// that closes the connection with batches on their way costs nothing: the batch is read again
// on a new connection and the walk goes on in order, every record once.
TEST_F(OwnServerFaults, AWalkGoesOnWhenTheServerRestartsWithABatchOnItsWay) {
    constexpr long kRecords = 20000;
    OtherSession loader(server_->Connection());
    ASSERT_TRUE(loader.Run("INSERT INTO Passwords(UserID, Password) SELECT 'U' || n, 'P' FROM "
                           "generate_series(1, " +
                           std::to_string(kRecords) + ") AS n"));
    const struct {
        const char* name;
        long restartAt; // the records walked before the restart
    } cases[] = {
        {"in the first batch, the second and third on their way", 100},
        {"in the second batch, the third and fourth on their way", 9000},
        {"at the last record, the batch sent after the last on its way", kRecords + 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = OpenPgDynaset(server_->Connection());
        ASSERT_TRUE(opened.ok()) << opened.error().description;
        RecordSet& records = *opened.value();
        ASSERT_TRUE(records.BeginReads().ok());
        std::vector<Text> ids;
        Status moved = records.MoveFirst();
        for (; moved.ok() && !records.Eof(); moved = records.MoveNext()) {
            ids.push_back(records.Fields("UserID").value());
            if (static_cast<long>(ids.size()) == c.restartAt) {
                ASSERT_TRUE(server_->Restart());
            }
        }
        records.EndReads();
        EXPECT_TRUE(moved.ok()) << moved.error().description;
        ASSERT_EQ(ids.size(), static_cast<size_t>(kRecords + 1));
        EXPECT_EQ(ids.front(), "BOSS");
        for (long n = 1; n <= kRecords; ++n) {
            ASSERT_EQ(ids[static_cast<size_t>(n)], "U" + std::to_string(n));
        }
    }
}

TEST_F(OwnServerFaults, AWriteWhoseAnswerIsLostIsLookedUpAndNeverSentTwice) {
    using Cut = testing::PacketRelay::Cut;
    testing::PacketRelay relay(server_->Connection());
    ASSERT_TRUE(relay.ok());
    auto opened = OpenPgDynaset(relay.Through(server_->Connection()));
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    RecordSet& records = *opened.value();
    const Text lostRequest = " The change is not on the server; nothing was written.";
    // Each write runs once unarmed first, so that the cut meets the write itself and not the
    // preparation of its statement on a new connection.
    const auto edit = [&](const Text& name, Cut cut) {
        EXPECT_TRUE(records.FindFirst("BOSS").ok() && records.Edit().ok() && records.SetValue("UserName", name).ok());
        relay.Arm(cut);
        return records.Update();
    };
    const auto add = [&](const Text& id, Cut cut) {
        EXPECT_TRUE(records.AddNew().ok() && records.SetValue("UserID", id).ok() &&
                    records.SetValue("Password", "P").ok());
        relay.Arm(cut);
        return records.Update();
    };
    const auto remove = [&](const Text& id, Cut cut) {
        EXPECT_TRUE(records.FindFirst(id).ok() && !records.NoMatch());
        relay.Arm(cut);
        return records.Delete();
    };
    // WriteUser's announced rewrite: the find itself writes.
    const auto rewrite = [&](const Text& name, Cut cut) -> Status {
        records.AnnounceRewrite("boss", name, "P");
        relay.Arm(cut);
        if (auto found = records.FindFirst("boss"); !found) {
            return found;
        }
        EXPECT_FALSE(records.NoMatch());
        EXPECT_TRUE(records.Edit().ok() && records.SetValue("UserName", name).ok() &&
                    records.SetValue("Password", "P").ok());
        return records.Update();
    };
    const struct {
        const char* name;
        std::function<Status()> warm;
        std::function<Status()> write;
        bool stored;
        std::vector<std::string> ids;
        Text bossName;
    } cases[] = {
        {"an edit whose answer is lost",
         [&] { return edit("FIRST", Cut::None); },
         [&] { return edit("SECOND", Cut::Answer); },
         true,
         {"BOSS"},
         "SECOND"},
        {"an edit whose request is lost",
         [&] { return edit("THIRD", Cut::None); },
         [&] { return edit("FOURTH", Cut::Request); },
         false,
         {"BOSS"},
         "THIRD"},
        {"an add whose answer is lost",
         [&] { return add("WARM1", Cut::None); },
         [&] { return add("JDOE", Cut::Answer); },
         true,
         {"BOSS", "WARM1", "JDOE"},
         "THIRD"},
        {"an add whose request is lost",
         [&] { return add("WARM2", Cut::None); },
         [&] { return add("MMAJOR", Cut::Request); },
         false,
         {"BOSS", "WARM1", "JDOE", "WARM2"},
         "THIRD"},
        {"a delete whose answer is lost",
         [&] { return remove("WARM1", Cut::None); },
         [&] { return remove("JDOE", Cut::Answer); },
         true,
         {"BOSS", "WARM2"},
         "THIRD"},
        {"a delete whose request is lost",
         [&] { return remove("WARM2", Cut::None); },
         [&] { return remove("BOSS", Cut::Request); },
         false,
         {"BOSS"},
         "THIRD"},
        {"a rewrite whose answer is lost",
         [&] { return rewrite("FIFTH", Cut::None); },
         [&] { return rewrite("SIXTH", Cut::Answer); },
         true,
         {"BOSS"},
         "SIXTH"},
        {"a rewrite whose request is lost",
         [&] { return rewrite("SEVENTH", Cut::None); },
         [&] { return rewrite("EIGHTH", Cut::Request); },
         false,
         {"BOSS"},
         "SEVENTH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.warm().ok());
        const Status written = c.write();
        EXPECT_FALSE(relay.Armed()) << "the cut never came";
        if (c.stored) {
            EXPECT_TRUE(written.ok()) << written.error().description;
        } else {
            ASSERT_FALSE(written.ok());
            EXPECT_EQ(written.error().description.rfind("SQLSTATE 08006: ", 0), 0u) << written.error().description;
            EXPECT_EQ(written.error().description.substr(written.error().description.size() - lostRequest.size()),
                      lostRequest);
        }
        std::vector<std::string> ids;
        for (const auto& row : ServerRows(server_->Connection())) {
            ids.push_back(row.substr(0, row.find('|')));
            if (ids.back() == "BOSS") {
                EXPECT_EQ(row.substr(5, row.find('|', 5) - 5), c.bossName);
            }
        }
        EXPECT_EQ(ids, c.ids);
    }
    // A change that was not stored goes through when tried again.
    EXPECT_TRUE(add("MMAJOR", Cut::None).ok());
}

// A write whose answer never comes in time may still be running on the server: its session is
// ended before the lookup that decides, or the outcome is called unknown. Told "nothing was
// written", nobody may ever find the row.
TEST_F(OwnServerFaults, AWriteStillRunningOnTheServerIsEndedBeforeItIsLookedUpOrCalledUnknown) {
    const std::string owner = server_->Connection();
    const std::string clerk = owner + " user=clerk";
    ASSERT_TRUE(testing::RunOnServer(owner, "CREATE ROLE clerk LOGIN; "
                                            "GRANT SELECT, INSERT, UPDATE, DELETE ON Passwords TO clerk; "
                                            "GRANT SELECT, UPDATE ON PasswordsRecordCount TO clerk; "
                                            "GRANT SELECT, UPDATE ON PasswordsKeyCheck TO clerk"));
    // A commit that has to wait for the standby, or an insert that takes longer than the answer's bound.
    // Set at the start, where the server decides whether commits wait before it takes a
    // connection; a reload would take effect some time later.
    const auto missingStandby = [&] {
        return testing::RunOnServer(owner, "ALTER SYSTEM SET synchronous_standby_names = 'standby'") &&
               server_->Restart();
    };
    const auto standbyGone = [&] {
        return testing::RunOnServer(owner, "ALTER SYSTEM RESET synchronous_standby_names") &&
               testing::RunOnServer(owner, "SELECT pg_reload_conf()");
    };
    constexpr int kInsertSeconds = kPgAnswerSeconds + 3;
    const auto slowInsert = [&] {
        return testing::RunOnServer(owner, "CREATE FUNCTION Slowly() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                           "PERFORM pg_sleep(" +
                                               std::to_string(kInsertSeconds) +
                                               "); RETURN NEW; END $$; CREATE TRIGGER Slow BEFORE INSERT ON "
                                               "Passwords FOR EACH ROW EXECUTE FUNCTION Slowly()");
    };
    const auto insertDone = [&] {
        std::this_thread::sleep_for(std::chrono::seconds(kInsertSeconds - kPgAnswerSeconds + 1));
        return testing::RunOnServer(owner, "DROP TRIGGER Slow ON Passwords; DROP FUNCTION Slowly()");
    };
    const Text unknown = "SQLSTATE 08007: The server did not confirm the change, and whether it was stored is not "
                         "known: ";
    const struct {
        const char* name;
        std::string connection;
        std::function<bool()> arrange;
        Text id;
        Text said; // the start of the error
        Text why;  // found in the error
        std::function<bool()> release;
        bool stored; // once released
    } cases[] = {
        {"a commit waiting for a synchronous standby that is missing", owner, missingStandby, "WAITER", unknown,
         "waits for its synchronous standby to confirm it", standbyGone, true},
        {"an insert still running", owner, slowInsert, "SLOW",
         "SQLSTATE 08006: ", "The change is not on the server; nothing was written.", insertDone, false},
        {"an insert still running, by a role that may not end sessions", clerk,
         [&] {
             return slowInsert() &&
                    testing::RunOnServer(
                        owner, "REVOKE EXECUTE ON FUNCTION pg_terminate_backend(integer, bigint) FROM PUBLIC");
         },
         "SLOWER", unknown, "the session that sent it could not be ended (SQLSTATE 42501: ", insertDone, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto opened = OpenPgDynaset(c.connection);
        ASSERT_TRUE(opened.ok()) << opened.error().description;
        ASSERT_TRUE(c.arrange());
        const Status written = AddRecord(*opened.value(), c.id, "N", "P");
        ASSERT_FALSE(written.ok());
        const Text& said = written.error().description;
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
        EXPECT_NE(said.find(c.why), std::string::npos) << said;
        ASSERT_TRUE(c.release());
        const std::string count = "SELECT count(*) FROM Passwords WHERE UserID = '" + c.id + "'";
        // A row that is stored shows once its commit ends; released, an insert that was not has ended.
        std::vector<std::string> held = testing::QueryOnServer(owner, count);
        for (int tries = 0; c.stored && held != std::vector<std::string>{"1"} && tries < 50; ++tries) {
            std::this_thread::sleep_for(100ms);
            held = testing::QueryOnServer(owner, count);
        }
        EXPECT_EQ(held, std::vector<std::string>{c.stored ? "1" : "0"});
        EXPECT_TRUE(AddRecord(*opened.value(), c.id + "2", "N", "P").ok()) << "the record set goes on";
    }
}

} // namespace
} // namespace tallowick
