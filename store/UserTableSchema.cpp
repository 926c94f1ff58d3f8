// Schema of the user file and the extras that keep lookups and counts independent of its size.
#include "UserTableSchema.h"

#include "CodePage.h"

#include <sqlite3.h>

namespace tallowick {
namespace {

constexpr const char* kIndexName = "PasswordsFoldedUserID1";
constexpr const char* kCounterTable = "PasswordsRecordCount";

std::string CounterSchema() {
    return std::string("CREATE TABLE ") + kCounterTable +
           "(Records INTEGER NOT NULL);"
           "INSERT INTO PasswordsRecordCount(Records) SELECT count(*) FROM Passwords;"
           "CREATE TRIGGER PasswordsCountOnInsert AFTER INSERT ON Passwords "
           "BEGIN UPDATE PasswordsRecordCount SET Records = Records + 1; END;"
           "CREATE TRIGGER PasswordsCountOnDelete AFTER DELETE ON Passwords "
           "BEGIN UPDATE PasswordsRecordCount SET Records = Records - 1; END;";
}

std::string IndexSchema() {
    return std::string("CREATE INDEX ") + kIndexName + " ON Passwords(" + FoldedExpression("UserID") + ");";
}

bool HasLookupSchema(const Database& database) {
    auto statement = database.Prepare("SELECT count(*) FROM sqlite_schema WHERE name IN "
                                      "('PasswordsFoldedUserID1', 'PasswordsRecordCount', "
                                      "'PasswordsCountOnInsert', 'PasswordsCountOnDelete')");
    if (!statement || sqlite3_step(statement.value().get()) != SQLITE_ROW) {
        return false;
    }
    return sqlite3_column_int(statement.value().get(), 0) == 4;
}

} // namespace

std::string FoldedExpression(const char* column) {
    std::string expression = std::string("upper(") + column + ")";
    for (int code = 0x80; code <= 0xFF; ++code) {
        const auto upper = codepage::UpperCode(static_cast<unsigned char>(code));
        if (upper == code) {
            continue;
        }
        const std::string from = codepage::ToUtf8(std::string(1, static_cast<char>(code)));
        const std::string to = codepage::ToUtf8(std::string(1, static_cast<char>(upper)));
        expression = "replace(" + expression + ",'" + from + "','" + to + "')";
    }
    return expression;
}

Status CreateUserTable(const Database& database) {
    TransactionGuard transaction(database);
    if (auto status = transaction.Begin(); !status) {
        return status;
    }
    const std::string schema =
        "CREATE TABLE Passwords(UserID TEXT, UserName TEXT, Password TEXT);" + IndexSchema() + CounterSchema();
    if (auto status = database.Execute(schema.c_str()); !status) {
        return status;
    }
    return transaction.Commit();
}

Status CheckUserTable(const Database& database) {
    auto statement = database.Prepare("SELECT UserID, UserName, Password FROM Passwords LIMIT 0");
    if (!statement) {
        return statement.error();
    }
    return {};
}

bool EnsureLookupSchema(const Database& database) {
    if (HasLookupSchema(database)) {
        return true;
    }
    TransactionGuard transaction(database);
    if (!transaction.Begin()) {
        return false;
    }
    // A half-made set from an older or damaged file is replaced as a whole.
    const std::string schema = std::string("DROP INDEX IF EXISTS ") + kIndexName +
                               "; DROP TRIGGER IF EXISTS PasswordsCountOnInsert;"
                               "DROP TRIGGER IF EXISTS PasswordsCountOnDelete;"
                               "DROP TABLE IF EXISTS PasswordsRecordCount;" +
                               IndexSchema() + CounterSchema();
    if (!database.Execute(schema.c_str())) {
        return false;
    }
    return transaction.Commit().ok();
}

} // namespace tallowick
