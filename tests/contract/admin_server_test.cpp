// tallowick-admin against the server store: the first administrator, a legacy import, lists,
// checks, batches and deletes, all through the real binary.
#include "../tools/AdminRunner.h"
#include "PgTestServer.h"

#include "store/PgStore.h"
#include "store/RecordSet.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

namespace tallowick::testing {
namespace {

// Runs the real admin tool against a scratch schema on a private PostgreSQL server and judges it
// by exit code, printed text and a row count taken straight from the table. SetUp builds the
// schema and the store argument that the first two tests hand to the tool, while the rekey test
// writes the same connection into two settings files instead. The schema starts without a user
// table, so init has to run before any command that reads or writes records.
class AdminOnServer : public ::testing::Test {
protected:
    // GTEST_SKIP returns from here and GoogleTest then leaves out the test body, so no test
    // dereferences the schema_ that stays null without a server.
    void SetUp() override {
        server_ = PrivateServer();
        if (server_.empty()) {
            GTEST_SKIP() << "no private PostgreSQL server was started";
        }
        schema_ = std::make_unique<ScratchSchema>(server_, "a");
        store_ = "--store=postgresql:" + schema_->Connection();
    }
    // Counts by SQL rather than through the tool, so a wrong report from the tool cannot hide a
    // wrong table. An answer of other than one row gives -1, which matches no count expected here.
    long Rows() {
        const auto count = QueryOnServer(schema_->Connection(), "SELECT count(*) FROM Passwords");
        return count.size() == 1 ? std::stol(count.front()) : -1;
    }

    std::string server_;
    std::unique_ptr<ScratchSchema> schema_;
    std::string store_;
};

TEST_F(AdminOnServer, InitImportCheckAndDeleteWorkOnTheServersTable) {
    const auto init = RunAdmin({"init", store_}, "The Boss\nboss\nsecret1\nsecret1\n");
    ASSERT_EQ(init.exitCode, 0) << init.err;
    EXPECT_EQ(init.out, "the server's user table: created with the administrator BOSS\n");
    EXPECT_EQ(init.err.find("SECRET1"), std::string::npos);
    EXPECT_EQ(RunAdmin({"init", store_}, "The Boss\nboss\nsecret1\nsecret1\n").exitCode, 3)
        << "a second init finds the table made";

    const auto imported = RunAdmin({"import", store_, std::string(TALLOWICK_TEST_DATA) + "/password-jet4.mdb"});
    ASSERT_EQ(imported.exitCode, 0) << imported.err;
    EXPECT_NE(imported.out.find("6 imported, 0 replaced, 0 skipped"), std::string::npos) << imported.out;
    // The administrator made by init plus the 6 imported records.
    EXPECT_EQ(Rows(), 7);

    const auto check = RunAdmin({"check", store_});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    // GUEST's legacy expiry is a US date alone, which day-first conventions also write, for another day.
    EXPECT_EQ(check.out, "record 5 (GUEST): the expiry \"3/1/2027\" can mean 2027-01-03 or 2027-03-01; the earliest "
                         "counts\n7 records, no problems\n");

    const auto list = RunAdmin({"list", store_});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // Searching backwards from position 0 can match only at the very start, so BOSS must be the
    // first line listed.
    EXPECT_EQ(list.out.rfind("BOSS\tTHE BOSS\t5\t", 0), 0u) << list.out;
    EXPECT_NE(list.out.find("\nSUP,ERV\tCOMMA IN ID\t3\t11/2/2026 2:05:09 PM\t1/31/2027 2:05:09 PM\n"),
              std::string::npos)
        << list.out;

    // The comma belongs to the ID: the argument must be taken as one user, which brings the count
    // from 7 to 6.
    const auto removed = RunAdmin({"delete", store_, "--yes", "SUP,ERV"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(Rows(), 6);
    EXPECT_EQ(RunAdmin({"list", store_}).out.find("SUP,ERV"), std::string::npos);
}

TEST_F(AdminOnServer, ABatchWithOneBadLineWritesNothing) {
    ASSERT_EQ(RunAdmin({"init", store_}, "The Boss\nboss\nsecret1\nsecret1\n").exitCode, 0);
    // The good line comes first on purpose: a count still at 1 shows that jdoe was not kept when
    // the line after it failed.
    const auto bad = RunAdmin({"batch", store_}, "jdoe:Jane Doe:2:secret2\nx:Too Short:2:secret3\n");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(Rows(), 1);
    // The same jdoe line is accepted now, so the failed batch left nothing behind to clash with
    // it: 1 + 2 = 3.
    const auto good = RunAdmin({"batch", store_}, "jdoe:Jane Doe:2:secret2\nmmajor:Mary Major:4:secret3\n");
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(Rows(), 3);
}

TEST_F(AdminOnServer, APasswordInTheConnectionIsRefused) {
    const auto run = RunAdmin({"list", "--store=postgresql:" + server_ + " password=hunter22"});
    EXPECT_EQ(run.exitCode, 2);
    // The refusal must not repeat the password in its own message.
    EXPECT_EQ(run.err.find("hunter22"), std::string::npos);
}

// A rekey of the server's records from one workstation: the key check on the server makes
// every other workstation (another tallowick.ini, the old phrase) refuse to write, and its
// check says why; a record set opened before the rekey refuses too.
TEST_F(AdminOnServer, AfterARekeyEveryWorkstationOnTheOldPhraseRefusesToWrite) {
    // A workstation is the program's folder: the tool and its tallowick.ini naming the server.
    TempFolder here, other;
    for (const TempFolder* workstation : {&here, &other}) {
        CopyAdminProgram(workstation->path());
        std::ofstream(*workstation / "tallowick.ini")
            << "[Tallowick]\nKeyPhrase=Old Phrase\nStore=postgresql:" << schema_->Connection() << "\n";
    }
    // Hides the helper of the same name: this one runs the copy in the workstation's folder and
    // passes no store argument, so the server and key phrase come from the tallowick.ini beside
    // it.
    const auto RunAdmin = [](const TempFolder& workstation, const std::vector<std::string>& arguments,
                             const std::string& input = "") {
        return RunProgram(workstation / "tallowick-admin", arguments, input);
    };
    ASSERT_EQ(RunAdmin(here, {"init"}, "The Boss\nboss\nsecret1\nsecret1\n").exitCode, 0);
    // Succeeds before the rekey, which shows that the refusals further down come from the changed
    // phrase and not from how this workstation was set up.
    ASSERT_EQ(RunAdmin(other, {"add"}, "Jane Doe\njdoe\n2\nsecret2\nsecret2\n").exitCode, 0);
    // Opened on the old phrase before the rekey, and already written through once.
    auto opened = OpenPgDynaset(schema_->Connection());
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    RecordSet& early = *opened.value();
    early.GuardWrites("Old Phrase");
    ASSERT_TRUE(early.FindFirst("JDOE").ok());
    ASSERT_TRUE(early.Edit().ok());
    ASSERT_TRUE(early.SetValue("UserName", "JANE DOE").ok());
    // This write passes the key check once, so the refusal of the later Update shows that an
    // earlier pass is not relied on.
    ASSERT_TRUE(early.Update().ok());

    const auto rekey = RunAdmin(here, {"rekey"}, "New Phrase\nNew Phrase\n");
    ASSERT_EQ(rekey.exitCode, 0) << rekey.err;
    EXPECT_EQ(rekey.out, "2 records enciphered with the new key phrase; " + (here / "tallowick.ini").string() +
                             " holds it\nThe server's records are in the new key phrase, and only this "
                             "workstation's settings hold it: every other workstation refuses to write (its "
                             "\"tallowick-admin check\" says the phrase changed on the server) until its "
                             "tallowick.ini holds the new KeyPhrase. On each workstation, copy the KeyPhrase line "
                             "of " +
                             (here / "tallowick.ini").string() +
                             " into its tallowick.ini, then start the program "
                             "there again.\n");
    const long rows = Rows();
    // passwd and delete name jdoe, who exists, so a missing user cannot be the reason they fail.
    // The row count would not reveal a changed password; for passwd the exit code and error number
    // carry the test.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        std::string input;
    } writes[] = {
        {"add", {"add"}, "Mary Major\nmmajor\n4\nsecret3\nsecret3\n"},
        {"passwd", {"passwd", "jdoe"}, "secret4\nsecret4\n"},
        {"batch", {"batch"}, "pnew:Pat New:2:secret5\n"},
        {"delete", {"delete", "--yes", "jdoe"}, ""},
    };
    for (const auto& write : writes) {
        SCOPED_TRACE(write.what);
        const auto refused = RunAdmin(other, write.arguments, write.input);
        EXPECT_NE(refused.exitCode, 0) << refused.out;
        EXPECT_NE(refused.err.find("Error No. 3031"), std::string::npos) << refused.err;
        EXPECT_EQ(Rows(), rows);
    }
    const auto check = RunAdmin(other, {"check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out, "The key phrase changed on the server: the records were enciphered anew with another "
                         "KeyPhrase than that of " +
                             (other / "tallowick.ini").string() +
                             ". Writes from here are refused until it holds the new KeyPhrase: copy that line from "
                             "the settings of the workstation that ran rekey, then start the program again.\n"
                             "2 records, in another key phrase\n");
    ASSERT_TRUE(early.FindFirst("BOSS").ok());
    ASSERT_TRUE(early.Edit().ok());
    ASSERT_TRUE(early.SetValue("UserName", "OLD BOSS").ok());
    // Finding, editing and setting the value still succeed on the old phrase; the refusal comes
    // only when the record is written.
    const Status late = early.Update();
    EXPECT_EQ(late.error().number, recordset_error::kKeyPhraseChanged);

    // The workstation given the new phrase writes again, and everything reads.
    std::ofstream(other / "tallowick.ini")
        << "[Tallowick]\nKeyPhrase=New Phrase\nStore=postgresql:" << schema_->Connection() << "\n";
    const auto added = RunAdmin(other, {"add"}, "Mary Major\nmmajor\n4\nsecret3\nsecret3\n");
    EXPECT_EQ(added.exitCode, 0) << added.err;
    // Run from the workstation that did the rekey, so it also has to read the record the other one
    // just added: BOSS, JDOE and MMAJOR make 3.
    const auto checked = RunAdmin(here, {"check"});
    EXPECT_EQ(checked.exitCode, 0) << checked.out;
    EXPECT_EQ(checked.out, "3 records, no problems\n");
}

} // namespace
} // namespace tallowick::testing
