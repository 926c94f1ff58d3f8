// The private test server and scratch schemas on it.
#include "PgTestServer.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace tallowick::testing {

std::string PrivateServer() {
    const char* dir = std::getenv("TALLOWICK_TEST_PG_DIR");
    if (dir == nullptr) {
        return {};
    }
    std::ifstream in(std::filesystem::path(dir) / "conninfo");
    std::string line;
    std::getline(in, line);
    return line;
}

bool RunOnServer(const std::string& server, const std::string& sql) {
    PGconn* connection = PQconnectdb(server.c_str());
    PGresult* result = PQexec(connection, sql.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    PQclear(result);
    PQfinish(connection);
    return ok;
}

ScratchSchema::ScratchSchema(std::string server, const std::string& prefix) : server_(std::move(server)) {
    static int counter = 0;
    name_ = prefix + std::to_string(getpid()) + "_" + std::to_string(++counter);
    RunOnServer(server_, "CREATE SCHEMA " + name_);
}

ScratchSchema::~ScratchSchema() {
    RunOnServer(server_, "DROP SCHEMA " + name_ + " CASCADE");
}

} // namespace tallowick::testing
