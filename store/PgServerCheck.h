// What check asks a server store beyond its records: what each host of a Store= is (one that
// takes writes, or a standby) and how it is reached, and the rights the workstations' role lacks.
#pragma once

#include "text/Outcome.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tallowick {

// One host as it answered on a connection of its own. Names are UTF-8, as libpq has them.
struct ServerHost {
    std::string name;             // the host or address, and the port when one is given
    std::optional<Error> failure; // it did not answer, or did not say what it is
    bool takesWrites = false;     // not in recovery: a primary
    long long timeline = 0;       // of its WAL, the one a promotion starts anew
    bool overTcp = false;
    std::string sslMode;   // the one libpq used
    bool verified = false; // the certificate and the name in it are checked (verify-full)
};

// Every host the connection string names (one, for a string of one host), in its order. Each
// connection logs in as the store's do, with the password file's password when one is named.
std::vector<ServerHost> SurveyServerHosts(const std::string& connectionInfo,
                                          const std::filesystem::path& passwordFile = {});

// A right the connection's role lacks for a workstation's work, and the statement that gives
// it (empty where no grant mends it: a table that is not there). UTF-8.
struct MissingRight {
    std::string what;
    std::string grant;
};
Outcome<std::vector<MissingRight>> MissingRights(const std::string& connectionInfo,
                                                 const std::filesystem::path& passwordFile = {});

} // namespace tallowick
