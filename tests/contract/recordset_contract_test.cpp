// The record set's promises, checked on every store: the SQLite file and a PostgreSQL server
// (a private instance that ctest starts; skipped where no server is installed).
#include "PgTestServer.h"
#include "store/Database.h"
#include "store/PgStore.h"
#include "store/RecordSet.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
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
        const char* found;    // what FindFirst is asked for
        const char* name;     // set by the caller after Edit
        const char* password; // the same
        std::vector<std::string> rows; // every record afterwards, as another instance reads it
    } cases[] = {
        {"the announced values", "second", "SECOND", "NEW 2", "n2", {"FIRST NAME 1 c1", "SECOND NEW 2 n2"}},
        {"an ID nobody has", "NOBODY", "nobody", "NEW", "n", {"FIRST NAME 1 c1", "SECOND NAME 2 c2"}},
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
        if (c.rows[0] == "FIRST NAME 1 c1" && c.rows[1] == "SECOND NAME 2 c2") {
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
        RecordSetTransaction transaction(*records_);
        ASSERT_TRUE(transaction.Begin().ok());
        Add(*records_, "UNDONE1", "", "c1");
        ASSERT_TRUE(records_->FindFirst("KEPT").ok());
        ASSERT_TRUE(records_->Delete().ok());
        Add(*records_, "UNDONE2", "", "c2");
    }
    EXPECT_EQ(WalkIDs(*records_), (std::vector<Text>{"KEPT"}));

    RecordSetTransaction transaction(*records_);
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
