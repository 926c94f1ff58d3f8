// Reading a libpq connection string without libpq, so that the settings refuse a password the
// same way whether or not the library can be loaded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tallowick {

struct ConnectionInfoOption {
    std::string keyword;
    std::string value;
};

// The options as libpq's parser stores them, in order, from "keyword = value" pairs (quotes
// and backslash escapes) or a postgresql:// URI (user and password, hosts and ports, the
// database, percent-decoded query parameters). Keywords are not checked against libpq's list.
// Where libpq would refuse the string, complete is false and options holds what was read up
// to that point, the option it stopped in included.
struct ConnectionInfoReading {
    std::vector<ConnectionInfoOption> options;
    bool complete = false;
};
ConnectionInfoReading ReadConnectionInfo(std::string_view connectionInfo);

// Whether a connection string carries a password (or the key file's sslpassword), which must
// never sit in a settings file: any non-empty one, even one a later empty one overrides. The
// program hands the string to libpq as a database name to expand, which libpq does once, so a
// database name inside it is only a name.
bool ConnectionInfoHasPassword(const std::string& connectionInfo);

} // namespace tallowick
