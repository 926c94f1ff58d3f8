// The private PostgreSQL server that ctest starts for these tests, and a schema of its own for
// each test, dropped when the test ends.
#pragma once

#include <string>

namespace tallowick::testing {

// The server's connection string, or empty when no server was started.
std::string PrivateServer();

// Runs one statement as the server's owner; false when it fails.
bool RunOnServer(const std::string& server, const std::string& sql);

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

} // namespace tallowick::testing
