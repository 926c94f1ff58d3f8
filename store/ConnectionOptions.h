// What libpq is given for a connection: the program's bounds and defaults around the office's
// connection string, a check of the server's certificate for a host reached over TCP, and the
// office's string cut into one string per host it names.
#pragma once

#include "store/LibPq.h"

#include <functional>
#include <string>
#include <vector>

namespace tallowick::pg {

struct ConnectionOption {
    std::string keyword;
    std::string value;
    bool operator==(const ConnectionOption&) const = default;
};

// The environment libpq reads (PGHOST, PGSSLMODE, PGSERVICE, ...); getenv unless a test says.
using Environment = std::function<const char*(const char*)>;
const char* ProcessEnvironment(const char* name);

// Where the office's string (or, for what it leaves out, its service's entry, then libpq's
// environment) says to connect, read as libpq reads it.
struct ConnectionTarget {
    bool tcpHost = false;       // some host is a name or address, not a socket folder
    bool sslModeChosen = false; // sslmode (or the old requiressl) is set by the office
};
ConnectionTarget TargetOf(const LibPq& pq, const std::string& connectionInfo,
                          const Environment& environment = ProcessEnvironment);

// The server's certificate is checked for a TCP host unless the office chose otherwise.
inline constexpr const char* kDefaultTcpSslMode = "verify-full";

// Everything libpq is given, in order: the bounds and the TLS default first, so that the
// office's string, expanded from dbname, may set its own; the encoding after it.
std::vector<ConnectionOption> ConnectionOptions(const LibPq& pq, const std::string& connectionInfo,
                                                const Environment& environment = ProcessEnvironment);

// The keyword and value arrays PQconnectdbParams takes, each ending in nullptr, pointing into
// options and password. A password (empty: none) goes last, after the office's string is
// expanded from dbname, so that nothing in the string or its service's entry stands in for it.
struct ConnectParameters {
    std::vector<const char*> keywords;
    std::vector<const char*> values;
};
ConnectParameters ParametersOf(const std::vector<ConnectionOption>& options, const std::string& password);

// One connection string per host of a multi-host string, each naming that host alone (with its
// hostaddr and port) and taking any session, so that each server can be asked what it is. A
// string of one host, or one libpq cannot read, comes back as it is.
std::vector<std::string> ConnectionPerHost(const LibPq& pq, const std::string& connectionInfo,
                                           const Environment& environment = ProcessEnvironment);

// Whether a host as libpq names it is a socket folder (or an abstract socket) rather than TCP.
bool IsSocketHost(const std::string& host);

} // namespace tallowick::pg
