// tallowick-admin against the server store: the first administrator, a legacy import, lists,
// checks, batches and deletes, all through the real binary.
#include "../tools/AdminRunner.h"
#include "PgTestServer.h"

#include <gtest/gtest.h>

#include <memory>

namespace tallowick::testing {
namespace {

class AdminOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = PrivateServer();
        if (server_.empty()) {
            GTEST_SKIP() << "no private PostgreSQL server was started";
        }
        schema_ = std::make_unique<ScratchSchema>(server_, "a");
        store_ = "--store=postgresql:" + schema_->Connection();
    }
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
    EXPECT_EQ(Rows(), 7);

    const auto check = RunAdmin({"check", store_});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    // GUEST's legacy expiry is a US date alone, which day-first conventions also write, for another day.
    EXPECT_EQ(check.out, "record 5 (GUEST): the expiry \"3/1/2027\" can mean 2027-01-03 or 2027-03-01; the earliest "
                         "counts\n7 records, no problems\n");

    const auto list = RunAdmin({"list", store_});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out.rfind("BOSS\tTHE BOSS\t5\t", 0), 0u) << list.out;
    EXPECT_NE(list.out.find("\nSUP,ERV\tCOMMA IN ID\t3\t11/2/2026 2:05:09 PM\t1/31/2027 2:05:09 PM\n"),
              std::string::npos)
        << list.out;

    const auto removed = RunAdmin({"delete", store_, "--yes", "SUP,ERV"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err;
    EXPECT_EQ(Rows(), 6);
    EXPECT_EQ(RunAdmin({"list", store_}).out.find("SUP,ERV"), std::string::npos);
}

TEST_F(AdminOnServer, ABatchWithOneBadLineWritesNothing) {
    ASSERT_EQ(RunAdmin({"init", store_}, "The Boss\nboss\nsecret1\nsecret1\n").exitCode, 0);
    const auto bad = RunAdmin({"batch", store_}, "jdoe:Jane Doe:2:secret2\nx:Too Short:2:secret3\n");
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(Rows(), 1);
    const auto good = RunAdmin({"batch", store_}, "jdoe:Jane Doe:2:secret2\nmmajor:Mary Major:4:secret3\n");
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(Rows(), 3);
}

TEST_F(AdminOnServer, APasswordInTheConnectionIsRefused) {
    const auto run = RunAdmin({"list", "--store=postgresql:" + server_ + " password=hunter22"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.err.find("hunter22"), std::string::npos);
}

} // namespace
} // namespace tallowick::testing
