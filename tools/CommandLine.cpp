// Dispatch and option parsing; usage errors exit with 2, --help prints to standard output.
#include "tools/CommandLine.h"

#include "app/Settings.h"

#include "tools/ExitCode.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace tallowick::admin {
namespace {

// Turns the command line into one call of a command and an exit code. RunCommandLine passes the
// arguments to Dispatch, which handles the general help and version itself or finds the command by
// name; Run then parses the remaining arguments into an Arguments value, checks it and calls the
// command's function. Usage errors return before that call, so the command never starts. Whatever
// the result, CheckedOutput has the last word on the exit code.
constexpr const char* kProgram = "tallowick-admin";

// The stream is the caller's choice: standard output when help was asked for, standard error when
// it follows a usage error.
void PrintOverview(std::FILE* out) {
    std::fprintf(out, "Usage: %s COMMAND [OPTIONS]\n\nCommands:\n", kProgram);
    for (const Command& command : Commands()) {
        std::fprintf(out, "  %s %s\n", kProgram, command.synopsis);
    }
    std::fprintf(out,
                 "\nEvery command takes --file PATH (a user file) or --store postgresql:CONNECTION (the users\n"
                 "on a server); without either it follows the Store setting of tallowick.ini beside it.\n"
                 "\"%s COMMAND --help\" tells more about one command.\n"
                 "Exit codes: 0 done, 1 refused by a rule, 2 usage, 3 the user file, its settings or the\n"
                 "output failed.\n"
                 "\"%s --version\" prints the version.\n",
                 kProgram, kProgram);
}

// Buffered output fails only when it is flushed, so a full disk or a closed terminal shows
// here rather than at the write; a command whose report was lost must not exit with 0.
ExitCode CheckedOutput(ExitCode exitCode) {
    // Cleared so that a nonzero value afterwards comes from this flush. If only an earlier write
    // failed, ferror still reports it, but errno stays 0 and the message goes without a reason.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        // Copied at once, since the calls made for the message may change errno.
        const int error = errno;
        Complain(std::string("standard output cannot be written") +
                 (error != 0 ? std::string(": ") + std::strerror(error) : std::string()));
        exitCode = kStoreFailed;
    }
    // No message here, as standard error is the stream that failed; only the exit code can tell.
    if (std::fflush(stderr) != 0 || std::ferror(stderr) != 0) {
        exitCode = kStoreFailed;
    }
    return exitCode;
}

ExitCode UsageError(const Command& command, const std::string& message) {
    Complain(std::string(command.name) + ": " + message);
    std::fprintf(stderr, "Usage: %s %s\nTry \"%s %s --help\".\n", kProgram, command.synopsis, kProgram, command.name);
    return kUsage;
}

// argv starts after the command's name here. When --file or --store is repeated, the last value
// wins.
ExitCode Run(const Command& command, int argc, char** argv) {
    Arguments arguments;
    bool optionsEnded = false;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        // An empty argument and a lone "-" count as positional, and after "--" so does everything
        // else, even "--file".
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            arguments.positional.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            // Help answers as soon as it is reached, before the argument counts are checked; a bad
            // option further left is still reported first.
            std::printf("Usage: %s %s\n\n%s", kProgram, command.synopsis, command.help);
            return kDone;
        } else if (argument == "--file") {
            if (i + 1 >= argc) {
                return UsageError(command, "--file needs a path");
            }
            // The increment steps over the value, so the loop does not read it again as an
            // argument. The value is taken as it is, even when it begins with "-".
            arguments.file = argv[++i];
        } else if (argument.rfind("--file=", 0) == 0) {
            // rfind with position 0 is a prefix test; "--file=a" leaves "a", and "--file=" leaves
            // an empty path that is refused after the loop.
            arguments.file = argument.substr(std::strlen("--file="));
        } else if (argument == "--store" || argument.rfind("--store=", 0) == 0) {
            std::string value;
            if (argument == "--store") {
                if (i + 1 >= argc) {
                    return UsageError(command, "--store needs postgresql:CONNECTION");
                }
                value = argv[++i];
            } else {
                value = argument.substr(std::strlen("--store="));
            }
            if (value.rfind(kPostgresStorePrefix, 0) != 0) {
                return UsageError(command, "--store needs postgresql:CONNECTION");
            }
            // Only what follows the prefix is kept, so the commands receive the bare connection
            // string.
            arguments.store = value.substr(std::strlen(kPostgresStorePrefix));
        } else if (std::find(command.flags.begin(), command.flags.end(), argument) != command.flags.end()) {
            arguments.flags.insert(argument);
        } else {
            return UsageError(command, "unknown option " + argument);
        }
    }
    // Checked after the loop, so the order of the two options does not matter.
    if (arguments.file && arguments.store) {
        return UsageError(command, "--file and --store name two different stores");
    }
    if (arguments.file && arguments.file->empty()) {
        return UsageError(command, "--file needs a path");
    }
    if (arguments.positional.size() < command.minPositional) {
        return UsageError(command, "too few arguments");
    }
    if (arguments.positional.size() > command.maxPositional) {
        // Indexes count from 0, so this names the first surplus argument: with a maximum of 1 it
        // is positional[1], the second one given.
        return UsageError(command, "unexpected argument " + arguments.positional[command.maxPositional]);
    }
    return command.run(arguments);
}

ExitCode Dispatch(int argc, char** argv) {
    if (argc < 2) {
        PrintOverview(stderr);
        return kUsage;
    }
    const std::string name = argv[1];
    // These words are matched before the command table, so a command with one of these names could
    // not be reached.
    if (name == "--help" || name == "-h" || name == "help") {
        PrintOverview(stdout);
        return kDone;
    }
    if (name == "--version") {
        std::printf("%s %s\n", kProgram, TALLOWICK_VERSION);
        return kDone;
    }
    for (const Command& command : Commands()) {
        if (name == command.name) {
            // Drops the program's name and the command's name.
            return Run(command, argc - 2, argv + 2);
        }
    }
    Complain("unknown command " + name);
    PrintOverview(stderr);
    return kUsage;
}

} // namespace

void Complain(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    std::fflush(stderr);
}

int RunCommandLine(int argc, char** argv) {
    // Dispatch finishes before the flush, so the check covers what the command printed.
    return CheckedOutput(Dispatch(argc, argv));
}

} // namespace tallowick::admin
