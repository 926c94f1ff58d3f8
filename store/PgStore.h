// The user table on a PostgreSQL server, for offices whose workstations share one list of
// users: the same record set as the SQLite file, over libpq.
#pragma once

#include "store/ConnectionInfo.h"
#include "store/RecordSet.h"

#include <filesystem>
#include <memory>
#include <string>

namespace tallowick {

// How long a server may take to accept a connection (for each host the connection names) and
// to answer one statement; a server that takes longer is given up as lost, with an error.
inline constexpr int kPgConnectSeconds = 4;
inline constexpr int kPgAnswerSeconds = 6;

// Opens a connection with libpq's own means of finding the server and the credentials (a
// service file, ~/.pgpass, PG* variables, a peer login), or with the password read from a
// password file (store/ServerPasswordFile.h) when one is named, and the record set over
// Passwords. A lost connection is replaced by a new one at the record set's next step.
Outcome<std::unique_ptr<RecordSet>> OpenPgDynaset(const std::string& connectionInfo,
                                                  const std::filesystem::path& passwordFile = {});

// The server's tables, and what the workstations' role must be granted on each: the record set
// reads and changes the users, and the triggers of a change keep the counter, with the rights
// of whoever changes. RecordID needs no right on its sequence, being an identity column.
inline constexpr const char* kServerUserTable = "Passwords";
inline constexpr const char* kServerCounterTable = "PasswordsRecordCount";
// Every write reads the phrase's check value FOR SHARE, which takes UPDATE besides SELECT.
inline constexpr const char* kServerKeyCheckTable = "PasswordsKeyCheck";
struct TableGrant {
    const char* table;
    const char* privileges; // as GRANT lists them
};
inline constexpr TableGrant kWorkstationGrants[] = {
    {kServerUserTable, "SELECT, INSERT, UPDATE, DELETE"},
    {kServerCounterTable, "SELECT, UPDATE"},
    {kServerKeyCheckTable, "SELECT, UPDATE"},
};

// Creates table Passwords and its lookup index on the server; fails when the table exists.
Status CreatePgUserTable(const std::string& connectionInfo, const std::filesystem::path& passwordFile = {});

// The SQLSTATE of a server error as the number the error boxes show.
long SqlStateNumber(const char* sqlState);

} // namespace tallowick
