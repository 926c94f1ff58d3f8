// tallowick-admin: the command-line companion that creates, lists, checks and changes user files.
#include "records/LocalDateTime.h"
#include "text/SecretMemory.h"
#include "tools/CommandLine.h"

int main(int argc, char** argv) {
    // Before anything is typed: a core of this process would hold the passwords in the clear.
    tallowick::DisableCoreDumps();
    // list and check read two date-times a record.
    tallowick::ReadLocalZoneOnce();
    return tallowick::admin::RunCommandLine(argc, argv);
}
