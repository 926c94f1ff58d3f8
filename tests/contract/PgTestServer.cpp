// The private test server and scratch schemas on it.
#include "PgTestServer.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tallowick::testing {

// Gives tests access to a PostgreSQL server through libpq, shell scripts and /proc. The shared
// server's connection string comes from the first line of a conninfo file in the folder named by
// the environment; the SQL helpers open a fresh connection for each statement. ScratchSchema
// creates and drops a schema through them, while OwnServer runs a separate instance by script and
// freezes it with signals to its processes.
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
    // A failed connection needs no branch of its own: the statement then fails too, and its status
    // matches neither value.
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK || PQresultStatus(result) == PGRES_TUPLES_OK;
    PQclear(result);
    PQfinish(connection);
    return ok;
}

std::vector<std::string> QueryOnServer(const std::string& connection, const std::string& sql) {
    PGconn* server = PQconnectdb(connection.c_str());
    PGresult* result = PQexec(server, sql.c_str());
    std::vector<std::string> rows;
    if (PQresultStatus(result) != PGRES_TUPLES_OK) {
        // This failure is not fatal, so the function still frees the result and connection; a
        // failed result has no rows, and the caller gets an empty list.
        ADD_FAILURE() << sql << ": " << PQerrorMessage(server);
    }
    for (int row = 0; row < PQntuples(result); ++row) {
        std::string joined;
        for (int column = 0; column < PQnfields(result); ++column) {
            joined += column == 0 ? "" : "|";
            joined += PQgetisnull(result, row, column) ? "<null>" : PQgetvalue(result, row, column);
        }
        rows.push_back(std::move(joined));
    }
    PQclear(result);
    PQfinish(server);
    return rows;
}

ScratchSchema::ScratchSchema(std::string server, const std::string& prefix) : server_(std::move(server)) {
    static int counter = 0;
    // With prefix "t_" in process 4321 the first name is t_4321_1. It goes into the SQL unquoted,
    // so the prefix must form a plain identifier.
    name_ = prefix + std::to_string(getpid()) + "_" + std::to_string(++counter);
    RunOnServer(server_, "CREATE SCHEMA " + name_);
}

ScratchSchema::~ScratchSchema() {
    RunOnServer(server_, "DROP SCHEMA " + name_ + " CASCADE");
}

bool RunServerScript(const std::string& script, const std::string& action, const std::string& dir) {
    // The quotes keep a folder name with blanks as one argument.
    const std::string command = std::string(TALLOWICK_PG_SCRIPTS) + "/" + script + " " + action + " '" + dir + "'";
    return std::system(command.c_str()) == 0;
}

std::vector<int> ChildProcesses(int parent) {
    std::vector<int> children;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // A process may end during the scan; the line then stays empty, has no parenthesis and is
        // skipped below.
        std::getline(stat, line);
        // pid (command) state ppid ...; the command may hold blanks and parentheses.
        const auto close = line.rfind(')');
        if (close == std::string::npos) {
            continue;
        }
        // For "42 (a) b) S 17" the last parenthesis is the one after b, which leaves "S 17": state
        // S, parent 17.
        std::istringstream fields(line.substr(close + 1));
        std::string state;
        int ppid = 0;
        fields >> state >> ppid;
        if (ppid == parent) {
            children.push_back(std::stoi(name));
        }
    }
    return children;
}

// Short, since the socket's path inside the folder must fit the 107 bytes of a socket address.
OwnServer::OwnServer(const std::string& name, const std::string& start)
    : dir_(std::string(TALLOWICK_BUILD_DIR) + "/pg-" + name + "-" + std::to_string(getpid())) {
    // Without a shared server none is started here either, and started() stays false; it also
    // needs a connection string from the script.
    if (!PrivateServer().empty() && RunServerScript("pg-instance.sh", start, dir_)) {
        std::ifstream in(std::filesystem::path(dir_) / "conninfo");
        std::getline(in, connection_);
        started_ = !connection_.empty();
    }
}

OwnServer::~OwnServer() {
    // Stopped processes could not act on a shutdown request, so they are continued first.
    Thaw();
    RunServerScript("pg-instance.sh", "stop", dir_);
}

std::vector<int> OwnServer::Processes() const {
    std::ifstream pidFile(std::filesystem::path(dir_) / "data" / "postmaster.pid");
    int postmaster = 0;
    if (!(pidFile >> postmaster)) {
        return {};
    }
    std::vector<int> processes = ChildProcesses(postmaster);
    // The postmaster goes first, so Freeze stops it before its children.
    processes.insert(processes.begin(), postmaster);
    return processes;
}

void OwnServer::Freeze() {
    frozen_ = Processes();
    for (const int process : frozen_) {
        kill(process, SIGSTOP);
    }
}

void OwnServer::Thaw() {
    for (const int process : frozen_) {
        kill(process, SIGCONT);
    }
    // Emptying the list makes a second Thaw, such as the destructor's, do nothing, so no signal
    // goes to an ID that may since have been reused.
    frozen_.clear();
}

} // namespace tallowick::testing
