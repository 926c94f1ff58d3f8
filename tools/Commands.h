// One entry point per command of tallowick-admin; each gives the process's exit code.
#pragma once

#include "tools/CommandLine.h"

namespace tallowick::admin {

ExitCode RunInit(const Arguments& arguments);
ExitCode RunList(const Arguments& arguments);
ExitCode RunCheck(const Arguments& arguments);
ExitCode RunAdd(const Arguments& arguments);
ExitCode RunPasswd(const Arguments& arguments);
ExitCode RunDelete(const Arguments& arguments);
ExitCode RunExpire(const Arguments& arguments);
ExitCode RunBatch(const Arguments& arguments);
ExitCode RunImport(const Arguments& arguments);
ExitCode RunShow(const Arguments& arguments);
ExitCode RunRekey(const Arguments& arguments);

class SettingsFiles;
// Rekey with its settings written through these file operations (the power-cut test's).
ExitCode RunRekey(const Arguments& arguments, SettingsFiles& files);

} // namespace tallowick::admin
