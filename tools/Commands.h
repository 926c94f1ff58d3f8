// One entry point per command of tallowick-admin; each gives the process's exit code.
#pragma once

#include "tools/CommandLine.h"

namespace tallowick::admin {

int RunInit(const Arguments& arguments);
int RunList(const Arguments& arguments);
int RunCheck(const Arguments& arguments);
int RunAdd(const Arguments& arguments);
int RunPasswd(const Arguments& arguments);
int RunDelete(const Arguments& arguments);
int RunExpire(const Arguments& arguments);
int RunBatch(const Arguments& arguments);
int RunImport(const Arguments& arguments);
int RunShow(const Arguments& arguments);
int RunRekey(const Arguments& arguments);

class SettingsFiles;
// Rekey with its settings written through these file operations (the power-cut test's).
int RunRekey(const Arguments& arguments, SettingsFiles& files);

} // namespace tallowick::admin
