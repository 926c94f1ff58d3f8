// A role that logs in with a password, as the keeper's does, its password in the file the
// StorePasswordFile setting names: with the right file every command and the record set work,
// a new connection reads the file again, a wrong password fails with the server's own refusal,
// and a file every user may read is refused before anything reaches the server. The password
// shows in no output.
#include "../tools/AdminRunner.h"
#include "PgTestServer.h"

#include "app/Users.h"
#include "store/PgStore.h"
#include "support/PacketRelay.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>

namespace tallowick::testing {
namespace {

constexpr const char* kPassword = "Keeper-Tide-7731";
constexpr const char* kWrongPassword = "Keeper-Ebb-0042";

// A login role of the test's own in the group that the private server makes log in with a
// password (pg-instance.sh), dropped with everything granted to it when the test ends.
class PasswordRole {
public:
    explicit PasswordRole(std::string server) : server_(std::move(server)) {
        static int counter = 0;
        name_ = "keeper" + std::to_string(getpid()) + "_" + std::to_string(++counter);
        created_ = RunOnServer(server_, "CREATE ROLE " + name_ + " LOGIN PASSWORD '" + kPassword +
                                            "' IN ROLE tallowick_password_login");
    }
    ~PasswordRole() { RunOnServer(server_, "DROP OWNED BY " + name_ + "; DROP ROLE " + name_); }
    PasswordRole(const PasswordRole&) = delete;
    PasswordRole& operator=(const PasswordRole&) = delete;
    const std::string& name() const { return name_; }
    bool created() const { return created_; }

private:
    std::string server_;
    std::string name_;
    bool created_ = false;
};

class PasswordFileLogin : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = PrivateServer();
        if (server_.empty()) {
            GTEST_SKIP() << "no private PostgreSQL server was started";
        }
        schema_ = std::make_unique<ScratchSchema>(server_, "p");
        role_ = std::make_unique<PasswordRole>(server_);
        ASSERT_TRUE(role_->created());
        ASSERT_EQ(
            RunAdmin({"init", "--store=postgresql:" + schema_->Connection()}, "The Boss\nboss\nsecret1\nsecret1\n")
                .exitCode,
            0);
        // The grants check prints, from the same list.
        std::string grants = "GRANT USAGE ON SCHEMA " + schema_->name() + " TO " + role_->name() + "; ";
        for (const TableGrant& grant : kWorkstationGrants) {
            grants += std::string("GRANT ") + grant.privileges + " ON " + grant.table + " TO " + role_->name() + "; ";
        }
        ASSERT_TRUE(RunOnServer(schema_->Connection(), grants));
        // A workstation is the program's folder: the tool and its tallowick.ini naming the server.
        CopyAdminProgram(workstation_.path());
    }

    std::string RoleConnection() const { return schema_->Connection() + " user=" + role_->name(); }
    std::filesystem::path PasswordFile() const { return workstation_ / "server-password"; }

    void WritePasswordFile(const std::string& content, mode_t mode) const {
        std::ofstream(PasswordFile(), std::ios::binary) << content;
        ASSERT_EQ(::chmod(PasswordFile().c_str(), mode), 0);
    }
    void WriteSettings(const std::string& connection, bool withPasswordFile = true) const {
        std::ofstream settings(workstation_ / "tallowick.ini");
        settings << "[Tallowick]\nStore=postgresql:" << connection << "\n";
        if (withPasswordFile) {
            settings << "StorePasswordFile=" << PasswordFile().string() << "\n";
        }
    }
    RunResult Admin(const std::vector<std::string>& arguments, const std::string& input = "") const {
        return RunProgram(workstation_ / "tallowick-admin", arguments, input);
    }
    static void ExpectNoPassword(const std::string& output) {
        EXPECT_EQ(output.find(kPassword), std::string::npos) << output;
        EXPECT_EQ(output.find(kWrongPassword), std::string::npos) << output;
    }

    std::string server_;
    std::unique_ptr<ScratchSchema> schema_;
    std::unique_ptr<PasswordRole> role_;
    TempFolder workstation_;
};

TEST_F(PasswordFileLogin, WithTheRightFileEveryCommandAndTheRecordSetWork) {
    WritePasswordFile(std::string(kPassword) + "\n", 0640);
    WriteSettings(RoleConnection());
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
    } commands[] = {
        {"add", {"add"}, "Mary Major\nmmajor\n3\nTide44x\nTide44x\n"},
        {"show", {"show", "MMAJOR"}, ""},
        {"passwd", {"passwd", "MMAJOR"}, "Tide55x\nTide55x\n"},
        {"list", {"list"}, ""},
        {"check", {"check"}, ""},
        {"delete", {"delete", "--yes", "MMAJOR"}, ""},
    };
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        const auto run = Admin(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        ExpectNoPassword(run.out + run.err);
    }
    EXPECT_EQ(Admin({"check"}).out, "1 records, no problems\n");
    EXPECT_EQ(QueryOnServer(schema_->Connection(), "SELECT UserID FROM Passwords ORDER BY RecordID"),
              std::vector<std::string>{"BOSS"});

    // The program's own opening of the users, from the same settings.
    Users users;
    const UsersStep failed = OpenUsers(UsersRequest{workstation_.path(), std::nullopt, std::nullopt}, users);
    ASSERT_FALSE(failed.has_value()) << failed->error.description;
    ASSERT_TRUE(users.records->FindFirst("boss"));
    EXPECT_FALSE(users.records->NoMatch());
    // A lost connection's successor reads the file again: the password was kept nowhere.
    const std::string endRoleSessions =
        "SELECT pg_terminate_backend(pid, 5000) FROM pg_stat_activity WHERE usename = '" + role_->name() + "'";
    ASSERT_TRUE(RunOnServer(server_, endRoleSessions));
    ASSERT_TRUE(users.records->FindFirst("boss"));
    EXPECT_FALSE(users.records->NoMatch());
    ASSERT_EQ(::chmod(PasswordFile().c_str(), 0644), 0);
    ASSERT_TRUE(RunOnServer(server_, endRoleSessions));
    const Status refused = users.records->FindFirst("boss");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().description.rfind("The server's password file " + PasswordFile().string(), 0), 0u)
        << refused.error().description;

    // Without the file the role has no way in: the file is what logged in.
    WriteSettings(RoleConnection(), false);
    const auto without = Admin({"list"});
    EXPECT_EQ(without.exitCode, 3);
    EXPECT_NE(without.err.find("no password supplied"), std::string::npos) << without.err;
}

TEST_F(PasswordFileLogin, AWrongPasswordFailsWithTheServersRefusal) {
    WritePasswordFile(std::string(kWrongPassword) + "\n", 0640);
    WriteSettings(RoleConnection());
    const std::string refusal = "password authentication failed for user \"" + role_->name() + "\"";
    for (const char* command : {"list", "check"}) {
        SCOPED_TRACE(command);
        const auto run = Admin({command});
        EXPECT_EQ(run.exitCode, 3) << run.out << run.err;
        EXPECT_NE(run.err.find("SQLSTATE 08006: "), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(refusal), std::string::npos) << run.err;
        ExpectNoPassword(run.out + run.err);
    }
    Users users;
    const UsersStep failed = OpenUsers(UsersRequest{workstation_.path(), std::nullopt, std::nullopt}, users);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(static_cast<int>(failed->reason), static_cast<int>(UsersReason::ServerUnusable));
    EXPECT_NE(failed->error.description.find(refusal), Text::npos) << failed->error.description;
    ExpectNoPassword(failed->error.description);
}

TEST_F(PasswordFileLogin, AFileEveryUserMayReadIsRefusedBeforeAnythingReachesTheServer) {
    // Every connection goes through the relay, which counts what reaches the server.
    PacketRelay relay(server_);
    ASSERT_TRUE(relay.ok());
    WritePasswordFile(std::string(kPassword) + "\n", 0644);
    WriteSettings(relay.Through(RoleConnection()));
    const std::string complaint = "tallowick-admin: The server's password file " + PasswordFile().string() +
                                  " gives rights to every user of the machine (mode 0644); nothing was sent to the "
                                  "server. Take them away: chmod 0640 " +
                                  PasswordFile().string() + "\n";
    for (const char* command : {"list", "check"}) {
        SCOPED_TRACE(command);
        const auto run = Admin({command});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, complaint);
    }
    Users users;
    const UsersStep failed = OpenUsers(UsersRequest{workstation_.path(), std::nullopt, std::nullopt}, users);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(static_cast<int>(failed->reason), static_cast<int>(UsersReason::PasswordFileUnusable));
    EXPECT_EQ(relay.RoundTrips(), 0);

    // The fix the complaint gives, and the same commands go through.
    ASSERT_EQ(::chmod(PasswordFile().c_str(), 0640), 0);
    const auto mended = Admin({"check"});
    EXPECT_EQ(mended.exitCode, 0) << mended.out << mended.err;
    // After the relay's warning that it is reached over TCP without the certificate check.
    EXPECT_NE(mended.out.find("\n1 records, no problems\n"), std::string::npos) << mended.out;
    EXPECT_GT(relay.RoundTrips(), 0);
}

} // namespace
} // namespace tallowick::testing
