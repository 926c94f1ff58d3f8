// The rights a workstation's role needs on the server, tried with real limited roles: the
// grants the README gives are enough for every command, and check names each one that is
// missing with the statement that gives it, which then mends it.
#include "../tools/AdminRunner.h"
#include "PgTestServer.h"
#include "store/PgStore.h"
#include "store/RecordSet.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>

namespace tallowick::testing {
namespace {

// A login role of the test's own, dropped with everything granted to it when the test ends.
class ScratchRole {
public:
    ScratchRole(std::string server, const std::string& prefix) : server_(std::move(server)) {
        // Roles belong to the whole PostgreSQL server, not to one schema, so the name joins the
        // process ID and a per-process counter: prefix "clerk" in process 4711 gives clerk4711_1,
        // then clerk4711_2. Keep the prefix in lower case: the SQL leaves the name unquoted, which
        // PostgreSQL folds to lower case, and tests compare it with printed text.
        static int counter = 0;
        name_ = prefix + std::to_string(getpid()) + "_" + std::to_string(++counter);
        RunOnServer(server_, "CREATE ROLE " + name_ + " LOGIN");
    }
    // PostgreSQL refuses DROP ROLE while the role still holds grants, so DROP OWNED BY takes those
    // away first.
    ~ScratchRole() { RunOnServer(server_, "DROP OWNED BY " + name_ + "; DROP ROLE " + name_); }
    // A copy would drop the same role a second time, perhaps while the first object still uses it.
    ScratchRole(const ScratchRole&) = delete;
    ScratchRole& operator=(const ScratchRole&) = delete;
    const std::string& name() const { return name_; }

private:
    std::string server_;
    std::string name_;
};

// Each test starts from a new schema holding the single user BOSS and a role with no rights there
// yet. The owner's connection prepares and inspects; the clerk's is the one under test.
class Privileges : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = PrivateServer();
        if (server_.empty()) {
            // A skip in SetUp keeps the test body from running, so the null schema_ and role_ are
            // not dereferenced.
            GTEST_SKIP() << "no private PostgreSQL server was started";
        }
        schema_ = std::make_unique<ScratchSchema>(server_, "r");
        role_ = std::make_unique<ScratchRole>(server_, "clerk");
        // The owner runs init, so the tables are the owner's and the clerk can use them only
        // through grants. Later counts include this one record, hence the ASSERT.
        ASSERT_EQ(RunAdmin({"init", "--store=postgresql:" + Owner()}, "The Boss\nboss\nsecret1\nsecret1\n").exitCode,
                  0);
    }
    std::string Owner() const { return schema_->Connection(); }
    // This is a whole command line argument for the tool, not a connection string; code that opens
    // the store directly has to build its own.
    std::string Clerk() const { return "--store=postgresql:" + schema_->Connection() + " user=" + role_->name(); }
    // Unqualified table names in the SQL resolve through the owner's connection to the test's
    // schema.
    bool Grant(const std::string& grants) { return RunOnServer(Owner(), grants); }

    std::string server_;
    std::unique_ptr<ScratchSchema> schema_;
    // Declared after schema_ and so destroyed before it: the role gives up its grants while the
    // schema still stands.
    std::unique_ptr<ScratchRole> role_;
};

TEST_F(Privileges, TheGrantsOfTheReadmeAreEnoughForEveryCommand) {
    const std::string& role = role_->name();
    ASSERT_TRUE(Grant("GRANT USAGE ON SCHEMA " + schema_->name() + " TO " + role + "; " +
                      "GRANT SELECT, INSERT, UPDATE, DELETE ON Passwords TO " + role + "; " +
                      "GRANT SELECT, UPDATE ON PasswordsRecordCount TO " + role + "; " +
                      "GRANT SELECT, UPDATE ON PasswordsKeyCheck TO " + role));
    // The commands share one table and their order matters: passwd and show need the MMAJOR that
    // add made, delete and expire the JDOE and RROE that batch made. The record count goes 1, 2
    // after add, 4 after batch and 3 after delete.
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
    } commands[] = {
        {"add", {"add", Clerk()}, "Mary Major\nmmajor\n3\nTide44x\nTide44x\n"},
        {"passwd", {"passwd", Clerk(), "MMAJOR"}, "Tide55x\nTide55x\n"},
        {"show", {"show", Clerk(), "MMAJOR"}, ""},
        {"list", {"list", Clerk()}, ""},
        {"batch", {"batch", Clerk()}, "jdoe:Jane Doe:2:secret2\nrroe:Rita Roe:4:secret3\n"},
        {"delete", {"delete", Clerk(), "--yes", "JDOE"}, ""},
        {"expire", {"expire", Clerk(), "RROE"}, ""},
        {"check", {"check", Clerk()}, ""},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        const auto run = RunAdmin(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    }
    // Read as the owner, so the result does not depend on the grants being tested.
    EXPECT_EQ(QueryOnServer(Owner(), "SELECT UserID FROM Passwords ORDER BY RecordID"),
              (std::vector<std::string>{"BOSS", "MMAJOR", "RROE"}));
    EXPECT_EQ(QueryOnServer(Owner(), "SELECT Records FROM PasswordsRecordCount"), std::vector<std::string>{"3"});
}

// Another tool's writer, whose search_path lacks the schema, names the table with its schema:
// the counter beside it follows each add, delete and truncate.
TEST_F(Privileges, TheCounterFollowsAWriterWhoseSearchPathLacksTheSchema) {
    const std::string& role = role_->name();
    const std::string& schema = schema_->name();
    // TRUNCATE is a right of its own in PostgreSQL, not covered by DELETE. PasswordsKeyCheck needs
    // no grant here, since the writer sends plain SQL without going through the program.
    ASSERT_TRUE(Grant("GRANT USAGE ON SCHEMA " + schema + " TO " + role + "; " +
                      "GRANT SELECT, INSERT, UPDATE, DELETE, TRUNCATE ON Passwords TO " + role + "; " +
                      "GRANT SELECT, UPDATE ON PasswordsRecordCount TO " + role));
    // Built from server_ and not from the schema's connection, which is what keeps the schema off
    // the search_path.
    const std::string writer = server_ + " user=" + role;
    const std::string table = schema + ".Passwords";
    // Each step builds on the one before. BOSS and the two added rows make 3, so a counter that
    // rose once per statement would show 2 and fail; the delete leaves 2 and the truncate 0.
    const struct {
        const char* what;
        std::string sql;
        std::string records;
    } steps[] = {
        {"two added in one statement",
         "INSERT INTO " + table + "(UserID, UserName, Password) VALUES ('A1', 'One', 'x'), ('A2', 'Two', 'y')", "3"},
        {"one deleted", "DELETE FROM " + table + " WHERE UserID = 'A1'", "2"},
        {"all truncated", "TRUNCATE " + table, "0"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        ASSERT_TRUE(RunOnServer(writer, step.sql));
        EXPECT_EQ(QueryOnServer(Owner(), "SELECT Records FROM PasswordsRecordCount"),
                  std::vector<std::string>{step.records});
    }
}

// Each case grants everything but one right, sees add refused, reads the missing right from check,
// runs the statement check printed, and then expects both commands to succeed.
TEST_F(Privileges, CheckNamesAMissingRightWithTheGrantThatMendsIt) {
    const std::string& role = role_->name();
    const std::string& schema = schema_->name();
    // These pieces end in "; " so that they can be joined in front of another grant.
    const std::string usage = "GRANT USAGE ON SCHEMA " + schema + " TO " + role + "; ";
    const std::string keyCheck = "GRANT SELECT, UPDATE ON PasswordsKeyCheck TO " + role + "; ";
    const std::string table = keyCheck + "GRANT SELECT, INSERT, UPDATE, DELETE ON Passwords TO " + role + "; ";
    const struct {
        const char* name;
        std::string granted;
        // The text from GRANT onward is also run as the mending statement, so the line must
        // contain ": GRANT " once, just before it. Table names are in lower case because
        // PostgreSQL folds unquoted names.
        std::string line;     // what check says
        int exitCode;         // of check
        // Without USAGE on the schema PostgreSQL passes over it when searching for an unqualified
        // name, so that case reports a relation that does not exist (42P01) and not a denied
        // permission (42501).
        const char* addFails; // found in add's complaint, while the right is missing
    } cases[] = {
        {"the table alone", usage + table,
         "the role lacks SELECT, UPDATE on table " + schema + ".passwordsrecordcount: GRANT SELECT, UPDATE ON TABLE " +
             schema + ".passwordsrecordcount TO " + role + ";",
         1, "SQLSTATE 42501: permission denied for table passwordsrecordcount"},
        {"the counter without UPDATE", usage + table + "GRANT SELECT ON PasswordsRecordCount TO " + role,
         "the role lacks UPDATE on table " + schema + ".passwordsrecordcount: GRANT UPDATE ON TABLE " + schema +
             ".passwordsrecordcount TO " + role + ";",
         1, "SQLSTATE 42501: permission denied for table passwordsrecordcount"},
        {"the table without INSERT",
         usage + keyCheck + "GRANT SELECT, UPDATE, DELETE ON Passwords TO " + role + "; GRANT SELECT, UPDATE ON " +
             "PasswordsRecordCount TO " + role,
         "the role lacks INSERT on table " + schema + ".passwords: GRANT INSERT ON TABLE " + schema + ".passwords TO " +
             role + ";",
         1, "SQLSTATE 42501: permission denied for table passwords"},
        {"the key check without UPDATE",
         usage + "GRANT SELECT, INSERT, UPDATE, DELETE ON Passwords TO " + role + "; GRANT SELECT, UPDATE ON " +
             "PasswordsRecordCount TO " + role + "; GRANT SELECT ON PasswordsKeyCheck TO " + role,
         "the role lacks UPDATE on table " + schema + ".passwordskeycheck: GRANT UPDATE ON TABLE " + schema +
             ".passwordskeycheck TO " + role + ";",
         1, "SQLSTATE 42501: permission denied for table passwordskeycheck"},
        {"no way into the schema", table + "GRANT SELECT, UPDATE ON PasswordsRecordCount TO " + role,
         "the role lacks USAGE on schema " + schema + ", which holds table Passwords: GRANT USAGE ON SCHEMA " + schema +
             " TO " + role + ";",
         3, "SQLSTATE 42P01: relation \"passwords\" does not exist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended with its missing right granted, so the role is stripped again
        // before this case's grants.
        ASSERT_TRUE(RunOnServer(Owner(), "REVOKE ALL ON SCHEMA " + schema + " FROM " + role +
                                             "; REVOKE ALL ON Passwords, PasswordsRecordCount, PasswordsKeyCheck FROM " + role));
        ASSERT_TRUE(Grant(c.granted));
        const auto refused = RunAdmin({"add", Clerk()}, "Mary Major\nmmajor\n3\nTide44x\nTide44x\n");
        EXPECT_NE(refused.exitCode, 0);
        EXPECT_NE(refused.err.find(c.addFails), std::string::npos) << refused.err;

        const auto check = RunAdmin({"check", Clerk()});
        EXPECT_EQ(check.exitCode, c.exitCode) << check.out << check.err;
        // Searching backwards from position 0 can match only at the start, so this asks that the
        // output begin with the whole line; what follows it is not compared.
        EXPECT_EQ(check.out.rfind(c.line + "\n", 0), 0u) << check.out;
        // The statement check gives, run as it stands, is the one grant missing.
        ASSERT_TRUE(Grant(c.line.substr(c.line.find(": GRANT ") + 2)));
        const auto mended = RunAdmin({"check", Clerk()});
        EXPECT_EQ(mended.exitCode, 0) << mended.out << mended.err;
        // The one record is BOSS, which also shows that the refused add left nothing behind.
        EXPECT_EQ(mended.out, "1 records, no problems\n");
        const auto added = RunAdmin({"add", Clerk()}, "Mary Major\nmmajor\n3\nTide44x\nTide44x\n");
        EXPECT_EQ(added.exitCode, 0) << added.err;
        // Puts the table back to BOSS alone; otherwise the next case's add would meet an existing
        // MMAJOR and its check would count 2 records.
        ASSERT_TRUE(RunOnServer(Owner(), "DELETE FROM Passwords WHERE UserID = 'MMAJOR'"));
    }
}

// A schema made before the key check, and a workstation's role that may not create its table:
// the program opened there before the table was made writes on while the table holds no check,
// and refuses to write once a rekey has kept one.
TEST_F(Privileges, AWorkstationOpenedBeforeTheKeyCheckExistedRefusesToWriteAfterARekey) {
    const std::string& role = role_->name();
    // USAGE without CREATE on the schema is what stops the role from making the dropped table
    // itself.
    ASSERT_TRUE(Grant("DROP TABLE PasswordsKeyCheck; GRANT USAGE ON SCHEMA " + schema_->name() + " TO " + role +
                      "; GRANT SELECT, INSERT, UPDATE, DELETE ON Passwords TO " + role +
                      "; GRANT SELECT, UPDATE ON PasswordsRecordCount TO " + role));
    // This record set must be opened before the owner's below and stay open to the end, since the
    // test is about a program already running when the table appears.
    auto opened = OpenPgDynaset(schema_->Connection() + " user=" + role);
    ASSERT_TRUE(opened) << opened.error().description;
    RecordSet& clerk = *opened.value();
    clerk.GuardWrites("Phrase 0");
    // to_regclass gives NULL for a missing table where a plain query would fail, so "t" means that
    // opening and guarding as the clerk did not create it.
    EXPECT_EQ(QueryOnServer(Owner(), "SELECT to_regclass('passwordskeycheck') IS NULL"), std::vector<std::string>{"t"});
    // Each step runs only if the one before succeeded, so the Status returned is that of the first
    // step refused, or of Update.
    const auto add = [&](const char* id) {
        Status added = clerk.AddNew();
        added = added ? clerk.SetValue("UserID", id) : added;
        added = added ? clerk.SetValue("UserName", "A CLERK'S USER") : added;
        added = added ? clerk.SetValue("Password", "in the old phrase") : added;
        return added ? clerk.Update() : added;
    };
    EXPECT_TRUE(add("MMAJOR"));

    // Another program of the owner's makes the table, with no check in it yet.
    auto owner = OpenPgDynaset(Owner());
    ASSERT_TRUE(owner) << owner.error().description;
    // The new table carries no rights for the clerk. This grant also fails if the owner's opening
    // did not make the table.
    ASSERT_TRUE(Grant("GRANT SELECT, UPDATE ON PasswordsKeyCheck TO " + role));
    EXPECT_TRUE(add("JDOE"));

    // The rekey's part: the check of the new phrase.
    ASSERT_TRUE(owner.value()->KeepKeyCheck("Phrase 1"));
    // The clerk's set still holds "Phrase 0" while the table now keeps the check of "Phrase 1".
    const Status refused = add("NNORTH");
    ASSERT_FALSE(refused);
    // The error number tells this refusal from a missing right, which would also make the add
    // fail.
    EXPECT_EQ(refused.error().number, recordset_error::kKeyPhraseChanged) << refused.error().description;
    EXPECT_EQ(QueryOnServer(Owner(), "SELECT UserID FROM Passwords ORDER BY RecordID"),
              (std::vector<std::string>{"BOSS", "MMAJOR", "JDOE"}));
}

} // namespace
} // namespace tallowick::testing
