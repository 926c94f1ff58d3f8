// The loopback relay the server tests and benchmarks put between libpq and the private server:
// what it counts, that held packets arrive whole, where its cuts fall, and that it lets go of
// its connections when its lifetime ends.
#include "PgTestServer.h"
#include "support/PacketRelay.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace tallowick::testing {
namespace {

using std::chrono::seconds;

class Relay : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = PrivateServer();
        if (server_.empty()) {
            GTEST_SKIP() << "no private PostgreSQL server was started";
        }
    }

    std::string server_;
};

// A plain statement is one round trip, held packets arrive whole, and a relay past its
// lifetime lets go of its connections.
TEST_F(Relay, CountsHoldsAndEnds) {
    PacketRelay relay(server_, std::chrono::milliseconds(5), seconds(1));
    ASSERT_TRUE(relay.ok());
    PGconn* connection = PQconnectdb(relay.Through(server_).c_str());
    ASSERT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
    relay.ResetRoundTrips();
    for (const char* sql : {"SELECT 1", "SELECT repeat('x', 300000)", "SELECT 3"}) {
        PGresult* result = PQexec(connection, sql);
        ASSERT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << sql;
        EXPECT_EQ(std::string(PQgetvalue(result, 0, 0)).size(), sql[7] == 'r' ? 300000u : 1u);
        PQclear(result);
    }
    EXPECT_EQ(relay.RoundTrips(), 3);
    std::this_thread::sleep_for(seconds(2));
    PGresult* after = PQexec(connection, "SELECT 1");
    EXPECT_NE(PQresultStatus(after), PGRES_TUPLES_OK) << "the relay outlived its lifetime";
    PQclear(after);
    PQfinish(connection);
}

// The store's tests of a lost write rest on this: a cut answer leaves the write done on the
// server, a cut request leaves it undone, and either cut ends only the connection it met.
TEST_F(Relay, CutsARequestBeforeTheServerAndAnAnswerAfterIt) {
    using Cut = PacketRelay::Cut;
    ScratchSchema schema(server_, "relay");
    ASSERT_TRUE(RunOnServer(schema.Connection(), "CREATE TABLE Written(n int)"));
    PacketRelay relay(schema.Connection());
    ASSERT_TRUE(relay.ok());
    const struct {
        const char* what;
        Cut cut;
        int n;
        std::vector<std::string> written; // on the server afterwards
    } cases[] = {
        {"nothing cut", Cut::None, 1, {"1"}},
        {"the answer cut", Cut::Answer, 2, {"1", "2"}},
        {"the request cut", Cut::Request, 3, {"1", "2"}},
        {"nothing cut after the cuts", Cut::None, 4, {"1", "2", "4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PGconn* connection = PQconnectdb(relay.Through(schema.Connection()).c_str());
        ASSERT_EQ(PQstatus(connection), CONNECTION_OK) << PQerrorMessage(connection);
        relay.Arm(c.cut);
        PGresult* result = PQexec(connection, ("INSERT INTO Written VALUES (" + std::to_string(c.n) + ")").c_str());
        EXPECT_EQ(PQresultStatus(result) == PGRES_COMMAND_OK, c.cut == Cut::None) << PQerrorMessage(connection);
        EXPECT_EQ(PQstatus(connection) == CONNECTION_OK, c.cut == Cut::None) << "the connection outlived its cut";
        EXPECT_FALSE(relay.Armed()) << "the cut never came";
        PQclear(result);
        PQfinish(connection);
        EXPECT_EQ(QueryOnServer(schema.Connection(), "SELECT n FROM Written ORDER BY n"), c.written);
    }
}

} // namespace
} // namespace tallowick::testing
