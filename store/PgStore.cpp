// Opening and creating the user table on a PostgreSQL server; the record set's store there is
// store/PgUserTable.cpp, over the connection layer of store/PgConnection.cpp.
#include "store/PgStore.h"

#include "store/PgConnection.h"
#include "store/PgUserTable.h"

#include <utility>

namespace tallowick {

long SqlStateNumber(const char* sqlState) {
    // Five characters of digits and capitals, six bits each, as the server packs them.
    long number = 0;
    for (int i = 0; i < 5 && sqlState[i] != '\0'; ++i) {
        number |= static_cast<long>((sqlState[i] - '0') & 0x3F) << (6 * i);
    }
    return number;
}

Outcome<std::unique_ptr<RecordSet>> OpenPgDynaset(const std::string& connectionInfo,
                                                  const std::filesystem::path& passwordFile) {
    auto table = pg::OpenPgUserTable(connectionInfo, passwordFile);
    if (!table) {
        return table.error();
    }
    return std::make_unique<RecordSet>(std::move(table).value());
}

// The record counter, kept by the server: one statement-level trigger per kind of change, so
// a batch or a bulk load updates it once, not once per row. The counter is the one beside the
// table that changed, not whatever the writer's search_path finds first.
constexpr const char* kRecordCounter =
    "CREATE TABLE PasswordsRecordCount(Records bigint NOT NULL); "
    "INSERT INTO PasswordsRecordCount VALUES (0); "
    "CREATE FUNCTION PasswordsRecordCountChange() RETURNS trigger LANGUAGE plpgsql AS $$ "
    "DECLARE change bigint := 0; BEGIN "
    "IF TG_OP = 'INSERT' THEN change := (SELECT count(*) FROM changed); "
    "ELSIF TG_OP = 'DELETE' THEN change := -(SELECT count(*) FROM changed); END IF; "
    "EXECUTE format('UPDATE %I.PasswordsRecordCount SET Records = CASE WHEN $2 THEN 0 ELSE Records + $1 END', "
    "TG_TABLE_SCHEMA) USING change, TG_OP = 'TRUNCATE'; RETURN NULL; END $$; "
    "CREATE TRIGGER PasswordsCountAdds AFTER INSERT ON Passwords REFERENCING NEW TABLE AS changed "
    "FOR EACH STATEMENT EXECUTE FUNCTION PasswordsRecordCountChange(); "
    "CREATE TRIGGER PasswordsCountRemovals AFTER DELETE ON Passwords REFERENCING OLD TABLE AS changed "
    "FOR EACH STATEMENT EXECUTE FUNCTION PasswordsRecordCountChange(); "
    "CREATE TRIGGER PasswordsCountEmptied AFTER TRUNCATE ON Passwords "
    "FOR EACH STATEMENT EXECUTE FUNCTION PasswordsRecordCountChange();";

Status CreatePgUserTable(const std::string& connectionInfo, const std::filesystem::path& passwordFile) {
    auto connection = pg::Connect(connectionInfo, passwordFile);
    if (!connection) {
        return connection.error();
    }
    const std::string schema =
        "BEGIN; CREATE TABLE Passwords(RecordID bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
        "UserID text, UserName text, Password text); "
        // Unique, so a find is known to match one row at most and two workstations cannot add
        // the same ID at the same moment.
        "CREATE UNIQUE INDEX PasswordsFoldedUserID3 ON Passwords((" +
        pg::FoldedUserID() + ")); " + kRecordCounter + " " + pg::KeyCheckSchema() + " COMMIT;";
    auto status = connection.value()->Execute(schema.c_str());
    if (!status) {
        (void)connection.value()->Execute("ROLLBACK");
    }
    return status;
}

} // namespace tallowick
