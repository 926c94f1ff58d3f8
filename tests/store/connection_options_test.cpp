// What libpq is given for a server connection: a TCP host gets the certificate check unless the
// office's string, its service's entry or libpq's environment chose an sslmode; a socket gets
// nothing; a multi-host string is cut into one string per host. Read with the real libpq.
#include "support/TempFolder.h"

#include "store/ConnectionOptions.h"
#include "store/PgStore.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

namespace tallowick::testing {
namespace {

using pg::ConnectionOption;

const LibPq& Pq() {
    return TheLibPq().value();
}

class ConnectionOptionsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(TheLibPq().ok()) << TheLibPq().error().description; }

    // An environment holding only these variables, HOME pointing at the test's folder.
    pg::Environment Env(std::map<std::string, std::string> variables) {
        variables.emplace("HOME", folder_.path().string());
        variables.emplace("PGSYSCONFDIR", (folder_ / "system").string());
        environment_ = std::move(variables);
        return [this](const char* name) -> const char* {
            const auto found = environment_.find(name);
            return found == environment_.end() ? nullptr : found->second.c_str();
        };
    }
    void ServiceFile(const std::string& text) { std::ofstream(folder_ / ".pg_service.conf") << text; }

    TempFolder folder_;
    std::map<std::string, std::string> environment_;
};

// The sslmode the program adds, empty for none.
std::string AddedSslMode(const std::vector<ConnectionOption>& options) {
    for (const auto& option : options) {
        if (option.keyword == "dbname") {
            return {};
        }
        if (option.keyword == "sslmode") {
            return option.value;
        }
    }
    return {};
}

TEST_F(ConnectionOptionsTest, ATcpHostGetsTheCertificateCheckUnlessAnSslModeWasChosen) {
    const std::string full = pg::kDefaultTcpSslMode;
    const struct {
        const char* name;
        std::string info;
        std::map<std::string, std::string> environment;
        std::string service; // the user's service file
        std::string added;
    } cases[] = {
        {"a socket folder", "host=/run/postgresql dbname=users", {}, "", ""},
        {"no host at all: libpq's socket", "dbname=users", {}, "", ""},
        {"an abstract socket", "host=@tallowick dbname=users", {}, "", ""},
        {"a host name", "host=db.office.example dbname=users", {}, "", full},
        {"a host address", "hostaddr=192.0.2.7 dbname=users", {}, "", full},
        {"a socket folder reached by address", "host=/run/postgresql hostaddr=192.0.2.7", {}, "", full},
        {"a socket and a host name", "host=/run/postgresql,db.office.example", {}, "", full},
        {"a host name with sslmode disable", "host=db.office.example sslmode=disable", {}, "", ""},
        {"a host name with sslmode require", "host=db.office.example sslmode=require", {}, "", ""},
        {"a host name with the old requiressl", "host=db.office.example requiressl=1", {}, "", ""},
        {"a URI with a host", "postgresql://clerk@db.office.example:5433/users", {}, "", full},
        {"a URI with an address", "postgres://192.0.2.7/users", {}, "", full},
        {"a URI with a socket folder", "postgresql://%2Frun%2Fpostgresql/users", {}, "", ""},
        {"a URI with a socket folder as parameter", "postgresql:///users?host=/run/postgresql", {}, "", ""},
        {"a URI with its sslmode", "postgresql://db.office.example/users?sslmode=verify-ca", {}, "", ""},
        {"a host from PGHOST", "dbname=users", {{"PGHOST", "db.office.example"}}, "", full},
        {"a host from PGHOSTADDR", "dbname=users", {{"PGHOSTADDR", "192.0.2.7"}}, "", full},
        {"a host from PGHOST with PGSSLMODE",
         "dbname=users",
         {{"PGHOST", "db.office.example"}, {"PGSSLMODE", "require"}},
         "",
         ""},
        {"a socket folder before PGHOST", "host=/run/postgresql", {{"PGHOST", "db.office.example"}}, "", ""},
        {"a service's host name",
         "service=tallowick",
         {},
         "[other]\nhost=/run/postgresql\n[tallowick]\n"
         "# the server\nhost=db.office.example\ndbname=users\n",
         full},
        {"a service's host name from PGSERVICE",
         "",
         {{"PGSERVICE", "tallowick"}},
         "[tallowick]\nhost=db.office.example\n",
         full},
        {"a service's host name and sslmode",
         "service=tallowick",
         {},
         "[tallowick]\nhost=db.office.example\nsslmode=verify-ca\n",
         ""},
        {"a service's socket folder", "service=tallowick", {}, "[tallowick]\nhost=/run/postgresql\n", ""},
        {"another service's host name",
         "service=tallowick",
         {},
         "[tallowick]\nhost=/run/postgresql\n[other]\nhost=db.office.example\n",
         ""},
        {"a string libpq refuses", "host='db.office.example", {}, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceFile(c.service);
        const auto options = pg::ConnectionOptions(Pq(), c.info, Env(c.environment));
        EXPECT_EQ(AddedSslMode(options), c.added);
        // The office's string comes whole and after the defaults, so that its own choices win.
        ASSERT_GE(options.size(), 2u);
        EXPECT_EQ(options[options.size() - 2], (ConnectionOption{"dbname", c.info}));
    }
}

TEST_F(ConnectionOptionsTest, TheBoundsComeBeforeTheOfficesStringAndTheEncodingAfterIt) {
    const auto options = pg::ConnectionOptions(Pq(), "host=db.office.example dbname=users", Env({}));
    const std::vector<ConnectionOption> expected = {
        {"connect_timeout", std::to_string(kPgConnectSeconds)},
        {"keepalives", "1"},
        {"keepalives_idle", "5"},
        {"keepalives_interval", "2"},
        {"keepalives_count", "2"},
        {"tcp_user_timeout", std::to_string(kPgAnswerSeconds * 1000)},
        {"sslmode", "verify-full"},
        {"dbname", "host=db.office.example dbname=users"},
        {"client_encoding", "UTF8"},
    };
    EXPECT_EQ(options, expected);
}

TEST_F(ConnectionOptionsTest, AMultiHostStringIsCutIntoOneStringPerHost) {
    const struct {
        const char* name;
        std::string info;
        std::vector<std::string> each;
    } cases[] = {
        {"one host", "host=db1 dbname=users", {"host=db1 dbname=users"}},
        {"two hosts with their ports",
         "host=db1,db2 port=5432,5433 dbname=users user=clerk target_session_attrs=read-write",
         {"dbname='users' user='clerk' target_session_attrs='any' host='db1' port='5432'",
          "dbname='users' user='clerk' target_session_attrs='any' host='db2' port='5433'"}},
        {"two hosts on one port",
         "host=/run/a,db2 port=5432",
         {"target_session_attrs='any' host='/run/a' port='5432'", "target_session_attrs='any' host='db2' port='5432'"}},
        {"hosts with addresses",
         "host=db1,db2 hostaddr=192.0.2.1,192.0.2.2",
         {"target_session_attrs='any' host='db1' hostaddr='192.0.2.1'",
          "target_session_attrs='any' host='db2' hostaddr='192.0.2.2'"}},
        {"a URI of two hosts",
         "postgresql://db1:5432,db2:5433/users?application_name=it's",
         {"application_name='it\\'s' dbname='users' target_session_attrs='any' host='db1' port='5432'",
          "application_name='it\\'s' dbname='users' target_session_attrs='any' host='db2' port='5433'"}},
        {"a string libpq refuses", "host='db1,db2", {"host='db1,db2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pg::ConnectionPerHost(Pq(), c.info, Env({})), c.each);
    }
}

} // namespace
} // namespace tallowick::testing
