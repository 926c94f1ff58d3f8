// The private PostgreSQL server that ctest starts for these tests, and a schema of its own for
// each test, dropped when the test ends.
#pragma once

#include <string>
#include <vector>

namespace tallowick::testing {

// The server's connection string, or empty when no server was started.
std::string PrivateServer();

// Runs one statement as the server's owner; false when it fails.
bool RunOnServer(const std::string& server, const std::string& sql);

// Every row of a query on the server through a connection of its own, so that a test sees what
// the server holds rather than what a record set does: the columns joined by "|", NULL shown
// as "<null>". A connection or query that fails fails the test.
std::vector<std::string> QueryOnServer(const std::string& connection, const std::string& sql);

class ScratchSchema {
public:
    // A fresh schema named from the prefix, the process and a counter.
    ScratchSchema(std::string server, const std::string& prefix);
    ~ScratchSchema();
    ScratchSchema(const ScratchSchema&) = delete;
    ScratchSchema& operator=(const ScratchSchema&) = delete;

    const std::string& name() const { return name_; }
    // The server's connection string with the schema as its search path.
    std::string Connection() const { return server_ + " options='-csearch_path=" + name_ + "'"; }

private:
    std::string server_;
    std::string name_;
};

// Runs one of the server scripts beside these tests (pg-instance.sh, pg-pair.sh); false when it fails.
bool RunServerScript(const std::string& script, const std::string& action, const std::string& dir);

// A server of the test's own, for a test that freezes, restarts or stops it while the shared
// one goes on serving the others. Stopped and removed with its folder at the end.
class OwnServer {
public:
    // In a folder of the build named from the short name and the process; started by the
    // script's "start", or by another of its ways to start ("start-tls").
    explicit OwnServer(const std::string& name, const std::string& start = "start");
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    bool started() const { return started_; }
    const std::string& Connection() const { return connection_; }
    const std::string& dir() const { return dir_; }

    // SIGSTOP to the server and each of its processes, as a hung machine looks to a client.
    void Freeze();
    void Thaw();
    bool Restart() { return RunServerScript("pg-instance.sh", "restart", dir_); }
    bool Down() { return RunServerScript("pg-instance.sh", "down", dir_); }
    bool Up() { return RunServerScript("pg-instance.sh", "up", dir_); }

private:
    std::vector<int> Processes() const;

    std::string dir_;
    std::string connection_;
    bool started_ = false;
    std::vector<int> frozen_;
};

// The IDs of the processes whose parent is the given one.
std::vector<int> ChildProcesses(int parent);

} // namespace tallowick::testing
