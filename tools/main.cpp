// tallowick-admin: the command-line companion that creates, lists, checks and changes user files.
#include "tools/CommandLine.h"

int main(int argc, char** argv) {
    return tallowick::admin::RunCommandLine(argc, argv);
}
