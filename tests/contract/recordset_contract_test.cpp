// The record set's promises, checked on every store: the SQLite file and a PostgreSQL server
// (a private instance that ctest starts; skipped where no server is installed).
#include "PgTestServer.h"
#include "store/PgStore.h"
#include "store/RecordSet.h"
#include "store/SqliteStore.h"
#include "support/SqliteShell.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tallowick {
namespace {

class Store {
public:
    virtual ~Store() = default;
    // Another record set on the same table, as a second instance of the program has it.
    virtual std::unique_ptr<RecordSet> Open() = 0;
    // SQL run on the table by another tool, in a dialect both stores share.
    virtual void Run(const std::string& sql) = 0;
    // Every row of a query as the store holds it (UTF-8), the columns joined by "|".
    virtual std::vector<std::string> Query(const std::string& sql) = 0;
};

class SqliteStore : public Store {
public:
    SqliteStore() {
        auto created = CreateUserFile(file());
        EXPECT_TRUE(created.ok()) << (created ? "" : created.error().description);
    }
    std::unique_ptr<RecordSet> Open() override {
        auto database = OpenDatabase(file());
        EXPECT_TRUE(database.ok());
        auto records = CreateDynaset(database.value(), "Passwords");
        EXPECT_TRUE(records.ok());
        return std::move(records).value();
    }
    void Run(const std::string& sql) override { EXPECT_TRUE(testing::RunShell(file(), sql)) << sql; }
    std::vector<std::string> Query(const std::string& sql) override { return testing::Query(file(), sql); }

private:
    std::filesystem::path file() const { return folder_ / "password.mdb"; }
    testing::TempFolder folder_;
};

// Each test gets a schema of its own on the private server.
class PgStore : public Store {
public:
    explicit PgStore(std::string server) : schema_(std::move(server), "t") {
        const Status created = CreatePgUserTable(schema_.Connection());
        EXPECT_TRUE(created.ok()) << (created ? "" : created.error().description);
    }

    std::unique_ptr<RecordSet> Open() override {
        auto records = OpenPgDynaset(schema_.Connection());
        EXPECT_TRUE(records.ok()) << (records ? "" : records.error().description);
        return records ? std::move(records).value() : nullptr;
    }
    void Run(const std::string& sql) override { EXPECT_TRUE(testing::RunOnServer(schema_.Connection(), sql)) << sql; }
    std::vector<std::string> Query(const std::string& sql) override {
        return testing::QueryOnServer(schema_.Connection(), sql);
    }

private:
    testing::ScratchSchema schema_;
};

class RecordSetContract : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        if (std::string(GetParam()) == "sqlite") {
            store_ = std::make_unique<SqliteStore>();
        } else {
            const std::string server = testing::PrivateServer();
            if (server.empty()) {
                GTEST_SKIP() << "no private PostgreSQL server was started (is the server package installed?)";
            }
            store_ = std::make_unique<PgStore>(server);
        }
        records_ = store_->Open();
        ASSERT_NE(records_, nullptr);
    }

    void Add(RecordSet& records, const Text& id, const Text& name, const Text& password) {
        ASSERT_TRUE(records.AddNew().ok());
        ASSERT_TRUE(records.SetValue("UserID", id).ok());
        ASSERT_TRUE(records.SetValue("UserName", name).ok());
        ASSERT_TRUE(records.SetValue("Password", password).ok());
        const Status saved = records.Update();
        ASSERT_TRUE(saved.ok()) << saved.error().description;
    }

    std::vector<Text> WalkIDs(RecordSet& records) {
        std::vector<Text> ids;
        EXPECT_TRUE(records.MoveFirst().ok());
        while (!records.Eof()) {
            ids.push_back(records.Fields("UserID").value());
            EXPECT_TRUE(records.MoveNext().ok());
        }
        return ids;
    }

    std::unique_ptr<Store> store_;
    std::unique_ptr<RecordSet> records_;
};

TEST_P(RecordSetContract, FindMatchesTheIDLiterallyIgnoringLetterCase) {
    for (const char* id : {"O'NEIL", "50%_OFF", "A\\B", "X' OR '1'='1", "\xC9LAN",
                           "\x8A"
                           "ARKA",
                           "\x8C"
                           "UVRE",
                           "\x8E"
                           "IVA",
                           "\x9F"
                           "VES",
                           "STRA\xDF"
                           "E",
                           "\xB5"
                           "SEC",
                           "TRAIL "}) {
        Add(*records_, id, "NAME OF " + Text(id), "cipher");
    }
    const struct {
        const char* typed;
        const char* found; // nullptr: no match
    } cases[] = {
        {"o'neil", "O'NEIL"},
        {"50%_off", "50%_OFF"},
        {"50%", nullptr},
        {"5__OFF", nullptr},
        {"%", nullptr},
        {"a\\b", "A\\B"},
        {"x' or '1'='1", "X' OR '1'='1"},
        {"\xE9lan", "\xC9LAN"},
        {"\x9A"
         "arka",
         "\x8A"
         "ARKA"},
        {"\x9C"
         "uvre",
         "\x8C"
         "UVRE"},
        {"\x9E"
         "iva",
         "\x8E"
         "IVA"},
        {"\xFF"
         "ves",
         "\x9F"
         "VES"},
        {"stra\xDF"
         "e",
         "STRA\xDF"
         "E"},
        {"STRASSE", nullptr},
        {"\xB5"
         "sec",
         "\xB5"
         "SEC"},
        {"trail", nullptr},
        {"trail ", "TRAIL "},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(records_->FindFirst(c.typed).ok());
        ASSERT_EQ(records_->NoMatch(), c.found == nullptr);
        if (c.found != nullptr) {
            EXPECT_EQ(records_->Fields("UserID").value(), c.found);
            EXPECT_EQ(records_->Fields("UserName").value(), "NAME OF " + Text(c.found));
        }
    }
    EXPECT_TRUE(records_->HasLookupIndex());
}

TEST_P(RecordSetContract, WalkAndCountFollowAddsAndDeletes) {
    EXPECT_TRUE(records_->MoveLast().ok());
    EXPECT_EQ(records_->RecordCount().value(), 0);
    EXPECT_TRUE(WalkIDs(*records_).empty());

    for (const char* id : {"ONE", "TWO", "THREE"}) {
        Add(*records_, id, "", "cipher");
    }
    EXPECT_EQ(WalkIDs(*records_), (std::vector<Text>{"ONE", "TWO", "THREE"}));
    ASSERT_TRUE(records_->FindFirst("two").ok());
    ASSERT_TRUE(records_->Delete().ok());
    EXPECT_EQ(WalkIDs(*records_), (std::vector<Text>{"ONE", "THREE"}));
    EXPECT_TRUE(records_->MoveLast().ok());
    EXPECT_EQ(records_->Fields("UserID").value(), "THREE");
    EXPECT_EQ(records_->RecordCount().value(), 2);
    EXPECT_FALSE(records_->MoveNext().ok() && records_->MoveNext().ok()) << "moving past the end must fail";
}

TEST_P(RecordSetContract, AWalkGivesEveryFieldAndAnEditFromItKeepsThePassword) {
    for (int n = 0; n < 700; ++n) {
        Add(*records_, "U" + std::to_string(n), "NAME" + std::to_string(n), "PW" + std::to_string(n));
    }
    // Past the first batch a walk reads in, with the passwords asked for at one record only.
    ASSERT_TRUE(records_->MoveFirst().ok());
    for (int n = 0; n < 600; ++n) {
        ASSERT_EQ(records_->Fields("UserID").value(), "U" + std::to_string(n));
        if (n == 550) {
            EXPECT_EQ(records_->Fields("Password").value(), "PW550");
        }
        ASSERT_TRUE(records_->MoveNext().ok());
    }
    ASSERT_TRUE(records_->Edit().ok());
    ASSERT_TRUE(records_->SetValue("UserName", "RENAMED").ok());
    const Status saved = records_->Update();
    ASSERT_TRUE(saved.ok()) << saved.error().description;
    ASSERT_TRUE(records_->FindFirst("U600").ok());
    EXPECT_EQ(records_->Fields("UserName").value(), "RENAMED");
    EXPECT_EQ(records_->Fields("Password").value(), "PW600");

    // Every password of a walk, the first batch's included.
    std::vector<Text> passwords;
    ASSERT_TRUE(records_->BeginReads().ok());
    for (Status moved = records_->MoveFirst(); moved.ok() && !records_->Eof(); moved = records_->MoveNext()) {
        passwords.push_back(records_->Fields("Password").value());
    }
    records_->EndReads();
    ASSERT_EQ(passwords.size(), 700u);
    for (int n = 0; n < 700; ++n) {
        EXPECT_EQ(passwords[static_cast<size_t>(n)], "PW" + std::to_string(n));
    }
}

// A lookup announced with BeginLookup answers each step as it would alone, whatever the store
// fetches ahead: the last record (its fields too), the count, and a find of the announced ID
// or of another one.
TEST_P(RecordSetContract, AnAnnouncedLookupAnswersEachStepAsAlone) {
    const struct {
        const char* announced;
        const char* found; // what FindFirst is asked for
        const char* name;  // nullptr: no match
        bool empty;
    } cases[] = {
        {"second", "SECOND", "NAME 2", false},
        {"second", "first", "NAME 1", false},
        {"NOBODY", "NOBODY", nullptr, false},
        {"second", "second", nullptr, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.announced) + " / " + c.found);
        SetUp();
        if (!c.empty) {
            Add(*records_, "FIRST", "NAME 1", "c1");
            Add(*records_, "SECOND", "NAME 2", "c2");
            Add(*records_, "LAST", "NAME 3", "c3");
        }
        ASSERT_TRUE(records_->BeginLookup(c.announced).ok());
        ASSERT_TRUE(records_->MoveLast().ok());
        if (!c.empty) {
            EXPECT_EQ(records_->Fields("UserID").value(), "LAST");
            EXPECT_EQ(records_->Fields("Password").value(), "c3");
        }
        EXPECT_EQ(records_->RecordCount().value(), c.empty ? 0 : 3);
        ASSERT_TRUE(records_->FindFirst(c.found).ok());
        records_->EndReads();
        ASSERT_EQ(records_->NoMatch(), c.name == nullptr);
        if (c.name != nullptr) {
            EXPECT_EQ(records_->Fields("UserName").value(), c.name);
            // The found record is the current one: an edit of it lands.
            ASSERT_TRUE(records_->Edit().ok());
            ASSERT_TRUE(records_->SetValue("UserName", "EDITED").ok());
            ASSERT_TRUE(records_->Update().ok());
            ASSERT_TRUE(records_->FindFirst(c.found).ok());
            EXPECT_EQ(records_->Fields("UserName").value(), "EDITED");
        }
    }
}

// A rewrite announced with AnnounceRewrite ends as the same steps alone would, whatever the
// store does with the announcement: the caller's values land in the record found, a find that
// matches nothing writes nothing, and a find of another ID or other values set are honoured.
TEST_P(RecordSetContract, AnAnnouncedRewriteEndsAsTheStepsAlone) {
    const struct {
        const char* what;
        const char* announced;
        const char* found;             // what FindFirst is asked for
        const char* name;              // set by the caller after Edit; nullptr: the find matches none
        const char* password;          // the same
        std::vector<std::string> rows; // every record afterwards, as another instance reads it
    } cases[] = {
        {"the announced values", "second", "SECOND", "NEW 2", "n2", {"FIRST NAME 1 c1", "SECOND NEW 2 n2"}},
        {"an ID nobody has", "NOBODY", "nobody", nullptr, nullptr, {"FIRST NAME 1 c1", "SECOND NAME 2 c2"}},
        {"a find of another ID", "second", "first", "NEW 1", "n1", {"FIRST NEW 1 n1", "SECOND NAME 2 c2"}},
        {"other values than announced", "second", "second", "OTHER", "o2", {"FIRST NAME 1 c1", "SECOND OTHER o2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        Add(*records_, "FIRST", "NAME 1", "c1");
        Add(*records_, "SECOND", "NAME 2", "c2");
        records_->AnnounceRewrite(c.announced, "NEW 2", "n2");
        ASSERT_TRUE(records_->FindFirst(c.found).ok());
        if (c.name == nullptr) {
            EXPECT_TRUE(records_->NoMatch());
        } else {
            ASSERT_FALSE(records_->NoMatch());
            ASSERT_TRUE(records_->Edit().ok());
            ASSERT_TRUE(records_->SetValue("UserName", c.name).ok());
            ASSERT_TRUE(records_->SetValue("Password", c.password).ok());
            ASSERT_TRUE(records_->Update().ok());
            EXPECT_EQ(records_->Fields("UserName").value(), c.name);
            EXPECT_EQ(records_->Fields("Password").value(), c.password);
        }
        auto other = store_->Open();
        std::vector<std::string> rows;
        Status moved = other->MoveFirst();
        for (; moved.ok() && !other->Eof(); moved = other->MoveNext()) {
            rows.push_back(other->Fields("UserID").value() + " " + other->Fields("UserName").value() + " " +
                           other->Fields("Password").value());
        }
        ASSERT_TRUE(moved.ok());
        EXPECT_EQ(rows, c.rows);
        // The announcement was used once: a later plain edit is written as any other.
        ASSERT_TRUE(records_->FindFirst("SECOND").ok());
        ASSERT_TRUE(records_->Edit().ok());
        ASSERT_TRUE(records_->SetValue("UserName", "LATER").ok());
        ASSERT_TRUE(records_->Update().ok());
        ASSERT_TRUE(other->FindFirst("SECOND").ok());
        EXPECT_EQ(other->Fields("UserName").value(), "LATER");
    }
}

TEST_P(RecordSetContract, AnotherInstanceSeesEveryConfirmedWrite) {
    auto other = store_->Open();
    Add(*records_, "SHARED", "FIRST NAME", "c1");
    ASSERT_TRUE(other->FindFirst("SHARED").ok());
    ASSERT_FALSE(other->NoMatch());
    ASSERT_TRUE(other->Edit().ok());
    ASSERT_TRUE(other->SetValue("UserName", "SECOND NAME").ok());
    ASSERT_TRUE(other->Update().ok());
    ASSERT_TRUE(records_->FindFirst("SHARED").ok());
    EXPECT_EQ(records_->Fields("UserName").value(), "SECOND NAME");
    EXPECT_EQ(other->RecordCount().value(), 1);
}

TEST_P(RecordSetContract, AnEditOfARecordChangedOrDeletedMeanwhileIsRefused) {
    Add(*records_, "RACE", "NAME", "c1");
    auto other = store_->Open();

    ASSERT_TRUE(records_->FindFirst("RACE").ok());
    ASSERT_TRUE(other->FindFirst("RACE").ok());
    ASSERT_TRUE(other->Edit().ok());
    ASSERT_TRUE(other->SetValue("Password", "c2").ok());
    ASSERT_TRUE(other->Update().ok());

    ASSERT_TRUE(records_->Edit().ok());
    ASSERT_TRUE(records_->SetValue("Password", "c3").ok());
    const Status changed = records_->Update();
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().number, recordset_error::kDataChanged);
    ASSERT_TRUE(records_->FindFirst("RACE").ok());
    EXPECT_EQ(records_->Fields("Password").value(), "c2") << "the other instance's confirmed write is kept";

    ASSERT_TRUE(other->FindFirst("RACE").ok());
    ASSERT_TRUE(other->Delete().ok());
    ASSERT_TRUE(records_->Edit().ok());
    const Status deleted = records_->Update();
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error().number, recordset_error::kRecordDeleted);
}

// Each step in each state of the record set: what it allows succeeds, the rest fails with the
// record set's own error, the same on every store.
TEST_P(RecordSetContract, EachStepFailsWithItsErrorWhereItsStateDoesNotAllowIt) {
    using namespace recordset_error;
    constexpr long kOk = 0;
    const struct {
        const char* name;
        std::function<Status(RecordSet&)> run;
    } steps[] = {
        {"Fields of UserID",
         [](RecordSet& r) {
             auto field = r.Fields("UserID");
             return field ? Status{} : Status(field.error());
         }},
        {"Fields of an unknown name",
         [](RecordSet& r) {
             auto field = r.Fields("UserPassword");
             return field ? Status{} : Status(field.error());
         }},
        {"Edit", [](RecordSet& r) { return r.Edit(); }},
        {"Delete", [](RecordSet& r) { return r.Delete(); }},
        {"SetValue of UserName", [](RecordSet& r) { return r.SetValue("UserName", "SET"); }},
        {"SetValue of an unknown name", [](RecordSet& r) { return r.SetValue("Name", "SET"); }},
        {"Update", [](RecordSet& r) { return r.Update(); }},
    };
    const struct {
        const char* name;
        std::function<void(RecordSet&)> reach;
        long expected[std::size(steps)];
    } states[] = {
        {"just opened",
         [](RecordSet&) {},
         {kNoCurrentRecord, kItemNotFound, kNoCurrentRecord, kNoCurrentRecord, kUpdateWithoutEdit, kUpdateWithoutEdit,
          kUpdateWithoutEdit}},
        {"at a record",
         [](RecordSet& r) { ASSERT_TRUE(r.FindFirst("one").ok()); },
         {kOk, kItemNotFound, kOk, kOk, kUpdateWithoutEdit, kUpdateWithoutEdit, kUpdateWithoutEdit}},
        {"past the last record",
         [](RecordSet& r) {
             ASSERT_TRUE(r.MoveLast().ok());
             ASSERT_TRUE(r.MoveNext().ok());
             ASSERT_TRUE(r.Eof());
         },
         {kNoCurrentRecord, kItemNotFound, kNoCurrentRecord, kNoCurrentRecord, kUpdateWithoutEdit, kUpdateWithoutEdit,
          kUpdateWithoutEdit}},
        {"after a delete",
         [](RecordSet& r) {
             ASSERT_TRUE(r.FindFirst("one").ok());
             ASSERT_TRUE(r.Delete().ok());
         },
         {kNoCurrentRecord, kItemNotFound, kNoCurrentRecord, kNoCurrentRecord, kUpdateWithoutEdit, kUpdateWithoutEdit,
          kUpdateWithoutEdit}},
        {"at the last record of an announced lookup",
         [](RecordSet& r) {
             ASSERT_TRUE(r.BeginLookup("one").ok());
             ASSERT_TRUE(r.MoveLast().ok());
             r.EndReads();
         },
         {kOk, kItemNotFound, kOk, kOk, kUpdateWithoutEdit, kUpdateWithoutEdit, kUpdateWithoutEdit}},
        {"adding",
         [](RecordSet& r) {
             ASSERT_TRUE(r.FindFirst("one").ok());
             ASSERT_TRUE(r.AddNew().ok());
             ASSERT_TRUE(r.SetValue("UserID", "THREE").ok());
         },
         {kOk, kItemNotFound, kOk, kOk, kOk, kItemNotFound, kOk}},
        {"editing",
         [](RecordSet& r) {
             ASSERT_TRUE(r.FindFirst("one").ok());
             ASSERT_TRUE(r.Edit().ok());
         },
         {kOk, kItemNotFound, kOk, kOk, kOk, kItemNotFound, kOk}},
    };
    for (const auto& state : states) {
        for (size_t step = 0; step < std::size(steps); ++step) {
            SCOPED_TRACE(std::string(steps[step].name) + ", " + state.name);
            SetUp();
            Add(*records_, "ONE", "NAME 1", "c1");
            Add(*records_, "TWO", "NAME 2", "c2");
            auto fresh = store_->Open();
            state.reach(*fresh);
            const Status status = steps[step].run(*fresh);
            EXPECT_EQ(status ? kOk : status.error().number, state.expected[step])
                << (status ? "" : status.error().description);
        }
    }
}

// The record begun by AddNew is what Fields reads until it is saved or dropped: the values
// set, the empty text for the others; the current record is read again once the add is over.
TEST_P(RecordSetContract, FieldsReadThePendingAddUntilItIsSavedOrDropped) {
    Add(*records_, "ONE", "NAME 1", "c1");
    ASSERT_TRUE(records_->FindFirst("one").ok());
    ASSERT_TRUE(records_->AddNew().ok());
    EXPECT_EQ(records_->Fields("UserID").value(), "");
    ASSERT_TRUE(records_->SetValue("UserName", "NAME 2").ok());
    EXPECT_EQ(records_->Fields("UserName").value(), "NAME 2");
    EXPECT_EQ(records_->Fields("Password").value(), "");
    ASSERT_TRUE(records_->SetValue("UserID", "TWO").ok());
    ASSERT_TRUE(records_->Update().ok());
    EXPECT_EQ(records_->Fields("UserID").value(), "ONE") << "the record current before the add";
    ASSERT_TRUE(records_->AddNew().ok());
    ASSERT_TRUE(records_->SetValue("UserID", "DROPPED").ok());
    ASSERT_TRUE(records_->FindFirst("two").ok());
    EXPECT_EQ(records_->Fields("UserName").value(), "NAME 2");
    EXPECT_EQ(records_->RecordCount().value(), 2);
}

// A record deleted during a walk, wherever it stands in the store's batches, inside a read
// group or not: MoveNext goes on with the record after it, and every other record comes once.
TEST_P(RecordSetContract, AWalkGoesOnAfterADeleteOfItsRecord) {
    constexpr int kRecords = 1200;
    for (int n = 0; n < kRecords; ++n) {
        Add(*records_, "U" + std::to_string(n), "", "P");
    }
    const struct {
        int deleted;
        bool readGroup;
    } cases[] = {{0, false}, {100, false}, {511, false}, {512, true}, {1000, true}, {kRecords - 1, true}};
    std::vector<Text> expected;
    for (int n = 0; n < kRecords; ++n) {
        expected.push_back("U" + std::to_string(n));
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.deleted) + (c.readGroup ? " in a read group" : ""));
        if (c.readGroup) {
            ASSERT_TRUE(records_->BeginReads().ok());
        }
        std::vector<Text> seen;
        const Text doomed = "U" + std::to_string(c.deleted);
        Status moved = records_->MoveFirst();
        for (; moved.ok() && !records_->Eof(); moved = records_->MoveNext()) {
            seen.push_back(records_->Fields("UserID").value());
            if (seen.back() == doomed) {
                ASSERT_TRUE(records_->Delete().ok());
            }
        }
        if (c.readGroup) {
            records_->EndReads();
        }
        ASSERT_TRUE(moved.ok()) << moved.error().description;
        EXPECT_EQ(seen, expected);
        std::erase(expected, doomed);
        EXPECT_EQ(WalkIDs(*store_->Open()), expected);
    }
}

// A record another tool wrote with a character the code page lacks reads with '?' for it, and
// an edit of its other field leaves the stored bytes of the field as they were.
TEST_P(RecordSetContract, AnEditKeepsTheStoredBytesOfAFieldItLeavesAlone) {
    // U+03A9 GREEK CAPITAL LETTER OMEGA and U+2603 SNOWMAN, neither in Windows-1252.
    const std::string name = "\xCE\xA9MEGA \xE2\x98\x83";
    const std::string password = "C\xCE\xA9";
    store_->Run("INSERT INTO Passwords(UserID, UserName, Password) VALUES ('FOREIGN', '" + name + "', '" + password +
                "')");
    const std::string read = "SELECT UserName, Password FROM Passwords WHERE UserID = 'FOREIGN'";
    const struct {
        const char* field;
        const char* value;
        std::string stored;
    } cases[] = {
        {"Password", "NEW CIPHER", name + "|NEW CIPHER"},
        {"UserName", "NEW NAME", "NEW NAME|NEW CIPHER"},
        {"Password", "C\xD8", "NEW NAME|C\xC3\x98"},
    };
    ASSERT_TRUE(records_->FindFirst("foreign").ok());
    ASSERT_FALSE(records_->NoMatch());
    EXPECT_EQ(records_->Fields("UserName").value(), "?MEGA ?");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " = " + c.value);
        ASSERT_TRUE(records_->FindFirst("foreign").ok());
        ASSERT_TRUE(records_->Edit().ok());
        ASSERT_TRUE(records_->SetValue(c.field, c.value).ok());
        const Status saved = records_->Update();
        ASSERT_TRUE(saved.ok()) << saved.error().description;
        EXPECT_EQ(store_->Query(read), std::vector<std::string>{c.stored});
    }
}

TEST_P(RecordSetContract, MisuseFailsAsAValue) {
    const Outcome<Text> unknown = records_->Fields("Nope");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().number, recordset_error::kItemNotFound);
    EXPECT_EQ(records_->Edit().error().number, recordset_error::kNoCurrentRecord);
    EXPECT_EQ(records_->Update().error().number, recordset_error::kUpdateWithoutEdit);

    // A record begun and not saved is dropped by the next move.
    ASSERT_TRUE(records_->AddNew().ok());
    ASSERT_TRUE(records_->SetValue("UserID", "DROPPED").ok());
    ASSERT_TRUE(records_->MoveFirst().ok());
    EXPECT_EQ(records_->Update().error().number, recordset_error::kUpdateWithoutEdit);
    EXPECT_EQ(records_->RecordCount().value(), 0);
}

TEST_P(RecordSetContract, AnAddOfAnIDThatExistsIsRefused) {
    Add(*records_, "TAKEN", "FIRST", "c1");
    auto other = store_->Open();
    for (RecordSet* records : {records_.get(), other.get()}) {
        ASSERT_TRUE(records->AddNew().ok());
        ASSERT_TRUE(records->SetValue("UserID", "taken").ok());
        ASSERT_TRUE(records->SetValue("UserName", "SECOND").ok());
        const Status added = records->Update();
        ASSERT_FALSE(added.ok());
        EXPECT_EQ(added.error().number, recordset_error::kDuplicateID);
    }
    EXPECT_EQ(WalkIDs(*other), (std::vector<Text>{"TAKEN"}));
    ASSERT_TRUE(records_->FindFirst("TAKEN").ok());
    EXPECT_EQ(records_->Fields("UserName").value(), "FIRST");
}

TEST_P(RecordSetContract, ATransactionLandsWholeOrNotAtAll) {
    Add(*records_, "KEPT", "", "c0");
    {
        TransactionGuard transaction(*records_);
        ASSERT_TRUE(transaction.Begin().ok());
        Add(*records_, "UNDONE1", "", "c1");
        ASSERT_TRUE(records_->FindFirst("KEPT").ok());
        ASSERT_TRUE(records_->Delete().ok());
        Add(*records_, "UNDONE2", "", "c2");
    }
    EXPECT_EQ(WalkIDs(*records_), (std::vector<Text>{"KEPT"}));

    TransactionGuard transaction(*records_);
    ASSERT_TRUE(transaction.Begin().ok());
    Add(*records_, "LANDED1", "", "c1");
    Add(*records_, "LANDED2", "", "c2");
    ASSERT_TRUE(transaction.Commit().ok());
    auto other = store_->Open();
    EXPECT_EQ(WalkIDs(*other), (std::vector<Text>{"KEPT", "LANDED1", "LANDED2"}));
    EXPECT_EQ(other->RecordCount().value(), 3);
}

INSTANTIATE_TEST_SUITE_P(Stores, RecordSetContract, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return std::string(info.param); });

} // namespace
} // namespace tallowick
