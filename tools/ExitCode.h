// The exit codes of tallowick-admin, the same for every command.
#pragma once

namespace tallowick::admin {

enum ExitCode : int {
    kDone = 0,
    kRefused = 1,     // an entry or a record broke a rule; nothing was changed
    kUsage = 2,       // wrong arguments or input that is not in the expected form
    kStoreFailed = 3, // the user file or its settings could not be used
};

} // namespace tallowick::admin
