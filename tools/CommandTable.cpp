// The commands of tallowick-admin with their synopses and help.
#include "tools/CommandLine.h"
#include "tools/Commands.h"

namespace tallowick::admin {

// Holds the commands as a constant table: each entry joins a command's name, synopsis, help text,
// options without a value, two operand numbers and the function that runs it. What a user is told
// and what is run thus stand side by side, and the order of the entries is the order a caller
// meets when walking the table. The functions come from Commands.h, take the Arguments and give
// back an ExitCode. The first call builds the table and later calls hand out the same one. Nothing
// ties the prose to the functions, so a change in a command's behaviour needs its help text
// changed here too.
const std::vector<Command>& Commands() {
    // The list in braces names a command's own options, spelled with their dashes as RunDelete and
    // RunImport pass them to Has(), so a renamed option has to change in both places. "--file"
    // stands in no such list although each synopsis has it, because it takes a value. The two
    // numbers are 1 and 1 where the synopsis ends in an operand (ID or LEGACY) and 0 and 0
    // elsewhere: delete has {"--yes"}, 1, 1, and its code reads positional[0] without looking at
    // the size. RunRekey is overloaded, so the field's type must select the overload, which a
    // function pointer does and std::function would not.
    static const std::vector<Command> commands = {
        {"init",
         "init [--file PATH]",
         "Creates a new user file holding a first administrator (level 5). Asks on the terminal for\n"
         "name, ID and the password twice (without echo); when standard input is not a terminal,\n"
         "reads four lines from it: name, ID, password, password again. An existing file is never\n"
         "overwritten.\n\n"
         "  --file PATH  the user file (default: password.mdb beside tallowick-admin)\n",
         {},
         0,
         0,
         RunInit},
        {"list",
         "list [--file PATH] [--json]",
         "Prints one line per user: ID, name, level, last change and expiry, separated by tabs\n"
         "(a tab, line break or backslash inside a field is written \\t, \\n, \\r or \\\\, any other\n"
         "control character, the no-break space and the soft hyphen \\xHH, a blank at the start\n"
         "or end of a field \\x20).\n\n"
         "  --file PATH  the user file (default: password.mdb beside tallowick-admin)\n"
         "  --json       a JSON array of objects with id, name, level, lastChange and expires as\n"
         "               stored, lastChangeISO and expiresISO in ISO 8601 (the earliest reading;\n"
         "               null where the text does not read back), lastChangeAmbiguous and\n"
         "               expiresAmbiguous (it can mean several dates), and deciphers (false: the\n"
         "               record gave no PasswordText)\n"
         "A record that does not decipher shows no level or dates; list then exits with 1 and\n"
         "says on standard error what check says about it.\n",
         {"--json"},
         0,
         0,
         RunList},
        {"show",
         "show [--file PATH] ID",
         "Prints one user's ID, name, level, last change of password, expiry and the days until\n"
         "it, one line each. Exits with 1 when no user has the ID.\n\n"
         "  --file PATH  the user file (default: password.mdb beside tallowick-admin)\n",
         {},
         1,
         1,
         RunShow},
        {"check",
         "check [--file PATH] [--repair]",
         "Reads every record as the program does and reports, one line each, records that do not\n"
         "decipher into a well-formed PasswordText, IDs twice, and IDs or names beyond the limits,\n"
         "and a record counter of the user file that disagrees with its table. Exits with 1 when it\n"
         "found any.\n\n"
         "  --file PATH  the user file (default: password.mdb beside tallowick-admin)\n"
         "  --repair     set a wrong record counter to the number of records (records stay as they are)\n",
         {"--repair"},
         0,
         0,
         RunCheck},
        {"add",
         "add [--file PATH] [--yes]",
         "Adds a user, or edits an existing one after a question. Asks for name, ID, level (1 to 5)\n"
         "and the password twice; from standard input that is not a terminal, five lines in this order.\n\n"
         "  --file PATH  the user file (default: password.mdb beside tallowick-admin)\n"
         "  --yes        answer Yes to the question whether an existing user is to be edited\n",
         {"--yes"},
         0,
         0,
         RunAdd},
        {"passwd",
         "passwd [--file PATH] ID",
         "Gives the user a new password (asked twice; two lines from standard input that is not a\n"
         "terminal). The level stays; last change and expiry start anew.\n\n"
         "  --file PATH  the user file (default: password.mdb beside tallowick-admin)\n",
         {},
         1,
         1,
         RunPasswd},
        {"delete",
         "delete [--file PATH] [--yes] ID",
         "Deletes the user after a question on the terminal.\n\n"
         "  --file PATH  the user file (default: password.mdb beside tallowick-admin)\n"
         "  --yes        answer Yes without asking; needed when standard input is not a terminal\n",
         {"--yes"},
         1,
         1,
         RunDelete},
        {"expire",
         "expire [--file PATH] ID",
         "Sets the user's expiry to now, so that the next login leads into the change of password.\n"
         "Password, level and last change stay.\n\n"
         "  --file PATH  the user file (default: password.mdb beside tallowick-admin)\n",
         {},
         1,
         1,
         RunExpire},
        {"batch",
         "batch [--file PATH] [--yes]",
         "Adds the users of the lines ID:NAME:LEVEL:PASSWORD on standard input (the password is the\n"
         "rest of the line and may hold \":\"; blank lines are skipped). All or nothing: one bad line\n"
         "and nothing is written. Reports on each line.\n\n"
         "  --file PATH  the user file (default: password.mdb beside tallowick-admin)\n"
         "  --yes        edit users that exist already instead of refusing their lines\n",
         {"--yes"},
         0,
         0,
         RunBatch},
        {"import",
         "import [--file TARGET] [--dry-run] [--replace] [--csv] LEGACY",
         "Copies the users of table Passwords of a legacy Jet 3 or Jet 4 user file into TARGET,\n"
         "each Password unchanged, so every user keeps the password. Creates TARGET when it does\n"
         "not exist. One transaction: a failure leaves TARGET as it was.\n\n"
         "  --file TARGET  the user file (default: password.mdb beside tallowick-admin)\n"
         "  --dry-run      change nothing; print what would be imported and every problem found\n"
         "  --replace      replace users whose ID TARGET has already (default: skip them)\n"
         "  --csv          LEGACY is the output of \"mdb-export LEGACY Passwords\" (- for standard input)\n",
         {"--dry-run", "--replace", "--csv"},
         1,
         1,
         RunImport},
        {"rekey",
         "rekey [--file PATH] [--dry-run]",
         "Enciphers every record anew with a new key phrase and writes the phrase as KeyPhrase into\n"
         "tallowick.ini beside the file; where that is a link (the package links it to\n"
         "/etc/tallowick/tallowick.ini), into the file it leads to, keeping its mode and group. With\n"
         "--file, a file with no tallowick.ini beside it is refused unless it lies beside the program:\n"
         "the program reads only the settings beside itself. Asks for the phrase twice without echo;\n"
         "when standard input is not a terminal, reads two lines. The settings must be replaceable\n"
         "before any record changes. One transaction, each record read back before the commit, with\n"
         "the phrase's check value, so a program still on the old phrase refuses to write; the new\n"
         "settings wait as tallowick.ini.rekey until the records are committed. After a crash, rekey\n"
         "(or check) tells which phrase the file is in, and rekey finishes the change. On a server,\n"
         "copy the new KeyPhrase into every workstation's tallowick.ini.\n\n"
         "  --file PATH  the user file (default: password.mdb beside tallowick-admin)\n"
         "  --dry-run    change nothing; say what rekey would do\n",
         {"--dry-run"},
         0,
         0,
         RunRekey},
    };
    // The reference stays valid until static objects are destroyed at exit, so a caller may keep
    // pointers to entries without copying the table. The vector is const and therefore never
    // reallocates under them. Neither the vector nor this function looks for two entries with the
    // same name, so a new command needs a name not used above. Where a help text promises an exit
    // code of 1, as those of list, show and check do, it means kRefused in ExitCode.h, and
    // renumbering that enum would make these texts wrong.
    return commands;
}

} // namespace tallowick::admin
