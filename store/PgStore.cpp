// Record set over PostgreSQL. Every write is one autocommitted statement, so it is durable on
// the server when it returns; an edit checks that nobody changed the record since it was read.
#include "store/PgStore.h"

#include "store/LibPq.h"
#include "store/UserTableSchema.h"
#include "text/CodePage.h"

#include <deque>
#include <limits>
#include <vector>

namespace tallowick {

using namespace recordset_error;

namespace {

constexpr const char* kConnectionFailure = "08006";
constexpr int kWalkBatch = 512;

struct ConnectionCloser {
    const LibPq* pq;
    void operator()(PGconn* connection) const { pq->PQfinish(connection); }
};
struct ResultClearer {
    const LibPq* pq;
    void operator()(PGresult* result) const { pq->PQclear(result); }
};
using PgConnection = std::unique_ptr<PGconn, ConnectionCloser>;
using PgResult = std::unique_ptr<PGresult, ResultClearer>;

// upper() under the "C" collation folds ASCII only, whatever the database's locale; the
// replace chain then folds the code page's other letters exactly as the program does.
std::string PgFoldedUserID() {
    return FoldedExpression("(UserID COLLATE \"C\")");
}

Error ConnectionError(const LibPq& pq, PGconn* connection) {
    const char* message = connection != nullptr ? pq.PQerrorMessage(connection) : "out of memory";
    std::string text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return Error{SqlStateNumber(kConnectionFailure), "SQLSTATE 08006: " + codepage::FromUtf8Lossy(text)};
}

Error ResultError(const LibPq& pq, PGconn* connection, const PGresult* result) {
    const char* state = result != nullptr ? pq.PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    if (state == nullptr) {
        return ConnectionError(pq, connection);
    }
    std::string text = pq.PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) != nullptr
                           ? pq.PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY)
                           : "";
    return Error{SqlStateNumber(state), "SQLSTATE " + std::string(state) + ": " + codepage::FromUtf8Lossy(text)};
}

Text Cell(const LibPq& pq, const PGresult* result, int row, int column) {
    if (pq.PQgetisnull(result, row, column)) {
        return {};
    }
    return codepage::FromUtf8Lossy(
        std::string_view(pq.PQgetvalue(result, row, column), static_cast<size_t>(pq.PQgetlength(result, row, column))));
}

UserRow RowOf(const LibPq& pq, const PGresult* result, int row) {
    return UserRow{std::stoll(pq.PQgetvalue(result, row, 0)), Cell(pq, result, row, 1), Cell(pq, result, row, 2),
                   Cell(pq, result, row, 3)};
}

class Connection {
public:
    Connection(const LibPq& pq, PgConnection connection) : pq_(pq), connection_(std::move(connection)) {}

    const LibPq& pq() const { return pq_; }
    PGconn* get() const { return connection_.get(); }

    Status Execute(const char* sql) const {
        PgResult result(pq_.PQexec(get(), sql), ResultClearer{&pq_});
        const auto status = pq_.PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            return ResultError(pq_, get(), result.get());
        }
        return {};
    }

    Status Prepare(const char* name, const std::string& sql, int parameters) const {
        PgResult result(pq_.PQprepare(get(), name, sql.c_str(), parameters, nullptr), ResultClearer{&pq_});
        if (pq_.PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
            return ResultError(pq_, get(), result.get());
        }
        return {};
    }

    // Runs a prepared statement with text parameters (UTF-8; an empty optional is NULL).
    Outcome<PgResult> Run(const char* name, const std::vector<std::string>& parameters) const {
        std::vector<const char*> values;
        values.reserve(parameters.size());
        for (const auto& parameter : parameters) {
            values.push_back(parameter.c_str());
        }
        PgResult result(
            pq_.PQexecPrepared(get(), name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0),
            ResultClearer{&pq_});
        const auto status = pq_.PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            return ResultError(pq_, get(), result.get());
        }
        return result;
    }

private:
    const LibPq& pq_;
    PgConnection connection_;
};

Outcome<std::unique_ptr<Connection>> Connect(const std::string& connectionInfo) {
    const auto& loaded = TheLibPq();
    if (!loaded) {
        return loaded.error();
    }
    const LibPq& pq = loaded.value();
    PgConnection raw(pq.PQconnectdb(connectionInfo.c_str()), ConnectionCloser{&pq});
    if (raw == nullptr || pq.PQstatus(raw.get()) != CONNECTION_OK) {
        return ConnectionError(pq, raw.get());
    }
    if (pq.PQsetClientEncoding(raw.get(), "UTF8") != 0) {
        return ConnectionError(pq, raw.get());
    }
    auto connection = std::make_unique<Connection>(pq, std::move(raw));
    // A write blocked by another workstation waits a bounded time, then fails; a commit is
    // on the server's disk before the confirmation.
    const std::string settings =
        "SET lock_timeout = " + std::to_string(kLockWaitMilliseconds) + "; SET synchronous_commit = on";
    if (auto status = connection->Execute(settings.c_str()); !status) {
        return status.error();
    }
    return connection;
}

std::string Utf8(const Text& text) {
    return codepage::ToUtf8(text);
}

Error DuplicateID() {
    return Error{kDuplicateID, "A user with this ID exists already; nothing was written."};
}

class PgRecordSet final : public RecordSet {
public:
    explicit PgRecordSet(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}

    Status PrepareStatements() {
        const std::string columns = "SELECT RecordID, UserID, UserName, Password FROM Passwords ";
        const struct {
            const char* name;
            std::string sql;
            int parameters;
        } statements[] = {
            {"find", columns + "WHERE " + PgFoldedUserID() + " = $1 ORDER BY RecordID LIMIT 1", 1},
            {"last", columns + "ORDER BY RecordID DESC LIMIT 1", 0},
            {"walk", columns + "WHERE RecordID > $1 ORDER BY RecordID LIMIT " + std::to_string(kWalkBatch), 1},
            {"count", "SELECT count(*) FROM Passwords", 0},
            {"insert",
             "INSERT INTO Passwords(UserID, UserName, Password) SELECT $1, $2, $3 WHERE NOT EXISTS "
             "(SELECT 1 FROM Passwords WHERE " +
                 PgFoldedUserID() + " = $4)",
             4},
            {"update",
             "UPDATE Passwords SET UserName = $1, Password = $2 WHERE RecordID = $3 "
             "AND coalesce(UserName, '') = $4 AND coalesce(Password, '') = $5",
             5},
            {"exists", "SELECT 1 FROM Passwords WHERE RecordID = $1", 1},
            {"remove", "DELETE FROM Passwords WHERE RecordID = $1", 1},
        };
        for (const auto& statement : statements) {
            if (auto status = connection_->Prepare(statement.name, statement.sql, statement.parameters); !status) {
                return status;
            }
        }
        return {};
    }

    Status FindFirst(const Text& userID) override {
        LeaveWalk();
        pending_ = Pending::None;
        noMatch_ = true;
        auto result = connection_->Run("find", {Utf8(codepage::UCase(userID))});
        if (!result) {
            return result.error();
        }
        if (pq().PQntuples(result.value().get()) == 1) {
            SetCurrent(RowOf(pq(), result.value().get(), 0));
            noMatch_ = false;
        }
        return {};
    }
    bool NoMatch() const override { return noMatch_; }

    Status MoveFirst() override {
        LeaveWalk();
        pending_ = Pending::None;
        walking_ = true;
        walkAfter_ = std::numeric_limits<long long>::min();
        return StepWalk();
    }

    Status MoveLast() override {
        LeaveWalk();
        pending_ = Pending::None;
        auto result = connection_->Run("last", {});
        if (!result) {
            return result.error();
        }
        if (pq().PQntuples(result.value().get()) == 1) {
            SetCurrent(RowOf(pq(), result.value().get(), 0));
        } else {
            hasCurrent_ = false;
            eof_ = true;
        }
        return {};
    }

    Status MoveNext() override {
        pending_ = Pending::None;
        if (eof_) {
            return Error{kNoCurrentRecord, "No current record."};
        }
        if (!walking_) {
            walking_ = true;
            walkAfter_ = current_.rowid;
        }
        return StepWalk();
    }
    bool Eof() const override { return eof_; }

    Outcome<long> RecordCount() override {
        auto result = connection_->Run("count", {});
        if (!result) {
            return result.error();
        }
        return std::stol(pq().PQgetvalue(result.value().get(), 0, 0));
    }

    Outcome<Text> Fields(std::string_view name) const override {
        const UserRow& row = pending_ == Pending::None ? current_ : buffer_;
        const Text* field = name == "UserID"     ? &row.userID
                            : name == "UserName" ? &row.userName
                            : name == "Password" ? &row.password
                                                 : nullptr;
        if (field == nullptr) {
            return Error{kItemNotFound, "Item not found in this collection."};
        }
        if (pending_ == Pending::None && !hasCurrent_) {
            return Error{kNoCurrentRecord, "No current record."};
        }
        return *field;
    }

    Status AddNew() override {
        LeaveWalk();
        buffer_ = UserRow{};
        pending_ = Pending::AddNew;
        return {};
    }

    Status Edit() override {
        LeaveWalk();
        pending_ = Pending::None;
        if (!hasCurrent_) {
            return Error{kNoCurrentRecord, "No current record."};
        }
        buffer_ = current_;
        pending_ = Pending::Edit;
        return {};
    }

    Status SetValue(std::string_view name, const Text& value) override {
        if (pending_ == Pending::None) {
            return Error{kUpdateWithoutEdit, "Update or CancelUpdate without AddNew or Edit."};
        }
        Text* field = name == "UserID"     ? &buffer_.userID
                      : name == "UserName" ? &buffer_.userName
                      : name == "Password" ? &buffer_.password
                                           : nullptr;
        if (field == nullptr) {
            return Error{kItemNotFound, "Item not found in this collection."};
        }
        *field = value;
        return {};
    }

    Status Update() override {
        LeaveWalk();
        const Pending pending = pending_;
        pending_ = Pending::None;
        if (pending == Pending::None) {
            return Error{kUpdateWithoutEdit, "Update or CancelUpdate without AddNew or Edit."};
        }
        if (pending == Pending::AddNew) {
            auto result = connection_->Run("insert", {Utf8(buffer_.userID), Utf8(buffer_.userName),
                                                      Utf8(buffer_.password), Utf8(codepage::UCase(buffer_.userID))});
            if (!result) {
                // Two workstations adding the same ID at once: the unique index turns the later away.
                return result.error().description.rfind("SQLSTATE 23505", 0) == 0 ? DuplicateID() : result.error();
            }
            if (std::string(pq().PQcmdTuples(result.value().get())) != "1") {
                return DuplicateID();
            }
            return {};
        }
        const std::string id = std::to_string(current_.rowid);
        auto result = connection_->Run("update", {Utf8(buffer_.userName), Utf8(buffer_.password), id,
                                                  Utf8(current_.userName), Utf8(current_.password)});
        if (!result) {
            return result.error();
        }
        if (std::string(pq().PQcmdTuples(result.value().get())) == "1") {
            current_.userName = buffer_.userName;
            current_.password = buffer_.password;
            return {};
        }
        auto exists = connection_->Run("exists", {id});
        if (!exists) {
            return exists.error();
        }
        if (pq().PQntuples(exists.value().get()) == 1) {
            return Error{kDataChanged,
                         "The record was changed by another user since it was read; nothing was written."};
        }
        return Error{kRecordDeleted, "Record is deleted."};
    }

    Status Delete() override {
        LeaveWalk();
        pending_ = Pending::None;
        if (!hasCurrent_) {
            return Error{kNoCurrentRecord, "No current record."};
        }
        auto result = connection_->Run("remove", {std::to_string(current_.rowid)});
        if (!result) {
            return result.error();
        }
        hasCurrent_ = false;
        if (std::string(pq().PQcmdTuples(result.value().get())) != "1") {
            return Error{kRecordDeleted, "Record is deleted."};
        }
        return {};
    }

    bool HasLookupIndex() const override { return true; }

    Status BeginTransaction() override { return connection_->Execute("BEGIN"); }
    Status CommitTransaction() override { return connection_->Execute("COMMIT"); }
    void RollbackTransaction() override {
        LeaveWalk();
        (void)connection_->Execute("ROLLBACK");
    }

private:
    enum class Pending { None, AddNew, Edit };

    const LibPq& pq() const { return connection_->pq(); }

    void SetCurrent(UserRow row) {
        current_ = std::move(row);
        hasCurrent_ = true;
        eof_ = false;
    }

    void LeaveWalk() {
        walking_ = false;
        batch_.clear();
    }

    // Rows come in batches by key, so a walk holds no server resources between moves and
    // sees rows others added behind it.
    Status StepWalk() {
        if (batch_.empty()) {
            auto result = connection_->Run("walk", {std::to_string(walkAfter_)});
            if (!result) {
                LeaveWalk();
                return result.error();
            }
            for (int row = 0; row < pq().PQntuples(result.value().get()); ++row) {
                batch_.push_back(RowOf(pq(), result.value().get(), row));
            }
        }
        if (batch_.empty()) {
            LeaveWalk();
            hasCurrent_ = false;
            eof_ = true;
            return {};
        }
        SetCurrent(std::move(batch_.front()));
        batch_.pop_front();
        walkAfter_ = current_.rowid;
        return {};
    }

    std::unique_ptr<Connection> connection_;
    bool hasCurrent_ = false;
    UserRow current_;
    bool eof_ = false;
    bool noMatch_ = false;
    bool walking_ = false;
    long long walkAfter_ = 0;
    std::deque<UserRow> batch_;
    Pending pending_ = Pending::None;
    UserRow buffer_;
};

} // namespace

long SqlStateNumber(const char* sqlState) {
    // Five characters of digits and capitals, six bits each, as the server packs them.
    long number = 0;
    for (int i = 0; i < 5 && sqlState[i] != '\0'; ++i) {
        number |= static_cast<long>((sqlState[i] - '0') & 0x3F) << (6 * i);
    }
    return number;
}

bool ConnectionInfoHasPassword(const std::string& connectionInfo) {
    // Without libpq no connection is made with whatever the string holds, and the opening
    // that follows reports why.
    const auto& loaded = TheLibPq();
    if (!loaded) {
        return false;
    }
    const LibPq& pq = loaded.value();
    char* error = nullptr;
    PQconninfoOption* options = pq.PQconninfoParse(connectionInfo.c_str(), &error);
    if (options == nullptr) {
        pq.PQfreemem(error);
        return false;
    }
    bool found = false;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::string(option->keyword) == "password" && option->val != nullptr && option->val[0] != '\0') {
            found = true;
        }
    }
    pq.PQconninfoFree(options);
    return found;
}

Outcome<std::unique_ptr<RecordSet>> OpenPgDynaset(const std::string& connectionInfo) {
    auto connection = Connect(connectionInfo);
    if (!connection) {
        return connection.error();
    }
    if (auto status = connection.value()->Execute("SELECT UserID, UserName, Password FROM Passwords LIMIT 0");
        !status) {
        return status.error();
    }
    auto records = std::make_unique<PgRecordSet>(std::move(connection).value());
    if (auto status = records->PrepareStatements(); !status) {
        return status.error();
    }
    return std::unique_ptr<RecordSet>(std::move(records));
}

Status CreatePgUserTable(const std::string& connectionInfo) {
    auto connection = Connect(connectionInfo);
    if (!connection) {
        return connection.error();
    }
    const std::string schema =
        "BEGIN; CREATE TABLE Passwords(RecordID bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
        "UserID text, UserName text, Password text); "
        // Unique, so a find is known to match one row at most and two workstations cannot add
        // the same ID at the same moment.
        "CREATE UNIQUE INDEX PasswordsFoldedUserID3 ON Passwords((" +
        PgFoldedUserID() + ")); COMMIT;";
    auto status = connection.value()->Execute(schema.c_str());
    if (!status) {
        (void)connection.value()->Execute("ROLLBACK");
    }
    return status;
}

} // namespace tallowick
