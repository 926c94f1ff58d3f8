// The arguments of one command: options checked against what the command takes, the
// positional arguments, and the usage and help texts.
#pragma once

#include "tools/ExitCode.h"

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tallowick::admin {

struct Arguments {
    std::optional<std::filesystem::path> file;
    // A libpq connection string after "--store postgresql:": the users on a server.
    std::optional<std::string> store;
    std::set<std::string> flags;
    std::vector<std::string> positional;

    bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
};

struct Command {
    const char* name;
    const char* synopsis; // after "tallowick-admin "
    const char* help;     // what it does and its options, lines ending in "\n"
    std::vector<std::string> flags;
    std::size_t minPositional;
    std::size_t maxPositional;
    ExitCode (*run)(const Arguments&);
};

const std::vector<Command>& Commands();

// Runs a whole command line: argv[1] names the command.
int RunCommandLine(int argc, char** argv);

// "tallowick-admin: " and the message (UTF-8) on standard error.
void Complain(const std::string& message);

} // namespace tallowick::admin
