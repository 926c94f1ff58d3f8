// Record set over PostgreSQL. Every write is one autocommitted statement, so it is durable on
// the server when it returns; an edit checks that nobody changed the record since it was read.
#include "store/PgStore.h"

#include "store/LibPq.h"
#include "store/UserTableSchema.h"
#include "text/CodePage.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace tallowick {

using namespace recordset_error;

namespace {

constexpr const char* kConnectionFailure = "08006";
// The server's own state for a commit whose outcome the client cannot know.
constexpr const char* kResolutionUnknown = "08007";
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

// A text parameter goes in binary form with its length, so the server gets every byte of it
// and never a value cut at a NUL; a number goes as its decimal text.
struct Parameter {
    std::string bytes;
    bool text;
};

Parameter TextParameter(const Text& text) {
    return Parameter{codepage::ToUtf8(text), true};
}

Parameter NumberParameter(long long number) {
    return Parameter{std::to_string(number), false};
}

constexpr Oid kTextType = 25;
constexpr Oid kBigintType = 20;

struct Statement {
    const char* name;
    std::string sql;
    std::vector<Oid> types;
};

Error NulRefused() {
    return Error{kNotRepresentable,
                 "The text holds the character code 0, which the server cannot store; nothing was sent."};
}

Error NoAnswer() {
    return Error{SqlStateNumber(kConnectionFailure), "SQLSTATE 08006: The server did not answer within " +
                                                         std::to_string(kPgAnswerSeconds) +
                                                         " seconds; the connection was given up."};
}

class Connection {
public:
    Connection(const LibPq& pq, PgConnection connection) : pq_(pq), connection_(std::move(connection)) {}

    const LibPq& pq() const { return pq_; }
    PGconn* get() const { return connection_.get(); }

    // A lost connection is never used again; the record set opens a new one.
    bool Lost() const { return gaveUp_ || pq_.PQstatus(get()) == CONNECTION_BAD; }

    // Reads what came while the connection was idle, so one that the server closed (a restart,
    // a shutdown) shows as lost before anything is sent on it. Never waits. A server that shuts
    // down sends its reason and then closes; the close is seen by the read after the reason's.
    bool StillOpen() const {
        for (int reads = 0; reads < 4 && !Lost(); ++reads) {
            pollfd socket{pq_.PQsocket(get()), POLLIN, 0};
            if (poll(&socket, 1, 0) <= 0) {
                break;
            }
            if (pq_.PQconsumeInput(get()) == 0) {
                break;
            }
        }
        return !Lost();
    }

    Status Execute(const char* sql) {
        if (pq_.PQsendQuery(get(), sql) == 0) {
            return ConnectionError(pq_, get());
        }
        auto result = Await();
        if (!result) {
            return result.error();
        }
        return {};
    }

    // Runs a statement, preparing it on this connection the first time: a statement that
    // writes takes a lock when it is prepared, and a reader must not wait for that lock.
    Outcome<PgResult> Run(const Statement& statement, const std::vector<Parameter>& parameters) {
        std::vector<const char*> values;
        std::vector<int> lengths;
        std::vector<int> formats;
        for (const auto& parameter : parameters) {
            if (parameter.text && parameter.bytes.find('\0') != std::string::npos) {
                return NulRefused();
            }
            values.push_back(parameter.bytes.data());
            lengths.push_back(static_cast<int>(parameter.bytes.size()));
            formats.push_back(parameter.text ? 1 : 0);
        }
        if (std::find(prepared_.begin(), prepared_.end(), statement.name) == prepared_.end()) {
            if (pq_.PQsendPrepare(get(), statement.name, statement.sql.c_str(),
                                  static_cast<int>(statement.types.size()), statement.types.data()) == 0) {
                return ConnectionError(pq_, get());
            }
            if (auto prepared = Await(); !prepared) {
                return prepared.error();
            }
            prepared_.push_back(statement.name);
        }
        if (pq_.PQsendQueryPrepared(get(), statement.name, static_cast<int>(values.size()), values.data(),
                                    lengths.data(), formats.data(), 0) == 0) {
            return ConnectionError(pq_, get());
        }
        return Await();
    }

private:
    // Waits a bounded time for every result of what was sent and keeps the first failure or
    // the last result. A server that does not answer in time (frozen, or cut off without a
    // word) costs the connection: what it still owes could not be told from a later answer.
    Outcome<PgResult> Await() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPgAnswerSeconds);
        PgResult kept(nullptr, ResultClearer{&pq_});
        bool failed = false;
        for (;;) {
            // A result can be ready while the server still owes the end of the exchange, which
            // comes after an implicit commit: each result is waited for under the same bound.
            if (auto ready = WaitForInput(deadline); !ready) {
                return ready.error();
            }
            PGresult* next = pq_.PQgetResult(get());
            if (next == nullptr) {
                break;
            }
            PgResult result(next, ResultClearer{&pq_});
            const auto status = pq_.PQresultStatus(next);
            if (!failed) {
                failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
                kept = std::move(result);
            }
        }
        if (kept == nullptr) {
            return ConnectionError(pq_, get());
        }
        if (failed) {
            return ResultError(pq_, get(), kept.get());
        }
        return kept;
    }

    // Reads until libpq can give the next result without blocking, or the connection breaks.
    Status WaitForInput(std::chrono::steady_clock::time_point deadline) {
        while (pq_.PQisBusy(get()) != 0 && pq_.PQstatus(get()) != CONNECTION_BAD) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                gaveUp_ = true;
                return NoAnswer();
            }
            pollfd socket{pq_.PQsocket(get()), POLLIN, 0};
            const int ready = poll(&socket, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) {
                gaveUp_ = true;
                return ConnectionError(pq_, get());
            }
            // A broken connection makes the next PQgetResult an error at once.
            if (ready > 0 && pq_.PQconsumeInput(get()) == 0) {
                break;
            }
        }
        return {};
    }

    const LibPq& pq_;
    PgConnection connection_;
    std::vector<const char*> prepared_;
    bool gaveUp_ = false;
};

Outcome<std::unique_ptr<Connection>> Connect(const std::string& connectionInfo) {
    const auto& loaded = TheLibPq();
    if (!loaded) {
        return loaded.error();
    }
    const LibPq& pq = loaded.value();
    // The bounds come before the office's connection string, which may set its own; the
    // encoding comes after it. Keepalives and the TCP user timeout find a server gone from
    // an idle or a sending TCP connection; a Unix socket needs neither.
    const std::pair<const char*, std::string> options[] = {
        {"connect_timeout", std::to_string(kPgConnectSeconds)},
        {"keepalives", "1"},
        {"keepalives_idle", "5"},
        {"keepalives_interval", "2"},
        {"keepalives_count", "2"},
        {"tcp_user_timeout", std::to_string(kPgAnswerSeconds * 1000)},
        {"dbname", connectionInfo},
        {"client_encoding", "UTF8"},
    };
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : options) {
        keywords.push_back(keyword);
        values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    PgConnection raw(pq.PQconnectdbParams(keywords.data(), values.data(), 1), ConnectionCloser{&pq});
    if (raw == nullptr || pq.PQstatus(raw.get()) != CONNECTION_OK) {
        return ConnectionError(pq, raw.get());
    }
    auto connection = std::make_unique<Connection>(pq, std::move(raw));
    // A write blocked by another workstation waits a bounded time, then fails; a commit is
    // on the server's disk before the confirmation. No statement_timeout: it would also end
    // a commit's wait for a synchronous standby and confirm a change the standby lacks.
    const std::string settings =
        "SET lock_timeout = " + std::to_string(kLockWaitMilliseconds) + "; SET synchronous_commit = on";
    if (auto status = connection->Execute(settings.c_str()); !status) {
        return status.error();
    }
    return connection;
}

Error DuplicateID() {
    return Error{kDuplicateID, "A user with this ID exists already; nothing was written."};
}

// The record set's statements, prepared on each connection when first run.
enum StatementId { kFind, kLast, kWalk, kCount, kInsert, kUpdate, kRead, kRemove, kStatementCount };

std::vector<Statement> UserTableStatements() {
    const std::string columns = "SELECT RecordID, UserID, UserName, Password FROM Passwords ";
    std::vector<Statement> statements(kStatementCount);
    statements[kFind] = {
        "find", columns + "WHERE " + PgFoldedUserID() + " = $1 ORDER BY RecordID LIMIT 1", {kTextType}};
    statements[kLast] = {"last", columns + "ORDER BY RecordID DESC LIMIT 1", {}};
    statements[kWalk] = {
        "walk", columns + "WHERE RecordID > $1 ORDER BY RecordID LIMIT " + std::to_string(kWalkBatch), {kBigintType}};
    statements[kCount] = {"count", "SELECT count(*) FROM Passwords", {}};
    statements[kInsert] = {"insert",
                           "INSERT INTO Passwords(UserID, UserName, Password) SELECT $1, $2, $3 WHERE NOT EXISTS "
                           "(SELECT 1 FROM Passwords WHERE " +
                               PgFoldedUserID() + " = $4)",
                           {kTextType, kTextType, kTextType, kTextType}};
    statements[kUpdate] = {"update",
                           "UPDATE Passwords SET UserName = $1, Password = $2 WHERE RecordID = $3 "
                           "AND coalesce(UserName, '') = $4 AND coalesce(Password, '') = $5",
                           {kTextType, kTextType, kBigintType, kTextType, kTextType}};
    statements[kRead] = {"read", "SELECT UserName, Password FROM Passwords WHERE RecordID = $1", {kBigintType}};
    statements[kRemove] = {"remove", "DELETE FROM Passwords WHERE RecordID = $1", {kBigintType}};
    return statements;
}

class PgRecordSet final : public RecordSet {
public:
    PgRecordSet(std::string connectionInfo, std::unique_ptr<Connection> connection)
        : connectionInfo_(std::move(connectionInfo)), connection_(std::move(connection)),
          statements_(UserTableStatements()) {}

    Status FindFirst(const Text& userID) override {
        LeaveWalk();
        pending_ = Pending::None;
        noMatch_ = true;
        // The server's texts cannot hold code 0, so no record has such an ID.
        if (userID.find('\0') != Text::npos) {
            return {};
        }
        auto result = Run(kFind, {TextParameter(codepage::UCase(userID))});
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
        auto result = Run(kLast, {});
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
        auto result = Run(kCount, {});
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
            return Add();
        }
        auto result = Write(kUpdate, {TextParameter(buffer_.userName), TextParameter(buffer_.password),
                                      NumberParameter(current_.rowid), TextParameter(current_.userName),
                                      TextParameter(current_.password)});
        if (!result) {
            return result.error();
        }
        if (result.value() == 1) {
            current_.userName = buffer_.userName;
            current_.password = buffer_.password;
            return {};
        }
        auto exists = Run(kRead, {NumberParameter(current_.rowid)});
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
        auto result = Write(kRemove, {NumberParameter(current_.rowid)});
        if (!result) {
            return result.error();
        }
        hasCurrent_ = false;
        if (result.value() != 1) {
            return Error{kRecordDeleted, "Record is deleted."};
        }
        return {};
    }

    bool HasLookupIndex() const override { return true; }

    Status BeginTransaction() override {
        auto live = Live();
        if (!live) {
            return live.error();
        }
        if (auto status = live.value()->Execute("BEGIN"); !status) {
            return status;
        }
        inTransaction_ = true;
        return {};
    }
    Status CommitTransaction() override {
        inTransaction_ = false;
        if (connection_ == nullptr || connection_->Lost()) {
            return TransactionLost();
        }
        auto status = connection_->Execute("COMMIT");
        if (!status && connection_->Lost()) {
            return Error{SqlStateNumber(kResolutionUnknown),
                         "SQLSTATE 08007: The connection to the server was lost before it confirmed the commit, so "
                         "whether the whole batch or none of it was stored is not known: look at the users before "
                         "running it again. (" +
                             status.error().description + ")"};
        }
        return status;
    }
    void RollbackTransaction() override {
        LeaveWalk();
        inTransaction_ = false;
        if (connection_ != nullptr && !connection_->Lost()) {
            (void)connection_->Execute("ROLLBACK");
        }
    }

private:
    enum class Pending { None, AddNew, Edit };

    const LibPq& pq() const { return connection_->pq(); }

    Error TransactionLost() const {
        return Error{SqlStateNumber(kConnectionFailure),
                     "SQLSTATE 08006: The connection to the server was lost; the transaction was rolled back and "
                     "nothing of it was stored."};
    }

    // The connection to use, a new one when the last was lost. Inside a transaction a new
    // connection would go on without the transaction's earlier writes, so it fails instead.
    Outcome<Connection*> Live() {
        if (connection_ != nullptr && connection_->StillOpen()) {
            return connection_.get();
        }
        if (inTransaction_) {
            return TransactionLost();
        }
        auto connection = Connect(connectionInfo_);
        if (!connection) {
            return connection.error();
        }
        connection_ = std::move(connection).value();
        return connection_.get();
    }

    Outcome<PgResult> Run(StatementId id, const std::vector<Parameter>& parameters) {
        auto live = Live();
        if (!live) {
            return live.error();
        }
        return live.value()->Run(statements_[id], parameters);
    }

    // Runs a write and gives the number of rows it changed. When the connection is lost before
    // the answer, the server may have stored the change or not: that is looked up on a new
    // connection, never by sending the write again.
    Outcome<long> Write(StatementId id, const std::vector<Parameter>& parameters) {
        auto live = Live();
        if (!live) {
            return live.error();
        }
        auto result = live.value()->Run(statements_[id], parameters);
        if (result) {
            return std::stol(pq().PQcmdTuples(result.value().get()));
        }
        if (inTransaction_ || !live.value()->Lost()) {
            return result.error();
        }
        auto stored = Landed(id);
        if (!stored) {
            return Error{SqlStateNumber(kResolutionUnknown),
                         "SQLSTATE 08007: The connection to the server was lost before it confirmed the change, and "
                         "the server cannot be asked whether it was stored: look the user up once the server "
                         "answers again. (" +
                             result.error().description + ")"};
        }
        if (!stored.value()) {
            return Error{result.error().number,
                         result.error().description + " The change is not on the server; nothing was written."};
        }
        return 1L;
    }

    // Whether the server holds what the unconfirmed write would have left.
    Outcome<bool> Landed(StatementId id) {
        if (id == kInsert) {
            auto found = Run(kFind, {TextParameter(codepage::UCase(buffer_.userID))});
            if (!found) {
                return found.error();
            }
            const PGresult* rows = found.value().get();
            return pq().PQntuples(rows) == 1 && RowOf(pq(), rows, 0).userID == buffer_.userID &&
                   Cell(pq(), rows, 0, 2) == buffer_.userName && Cell(pq(), rows, 0, 3) == buffer_.password;
        }
        auto read = Run(kRead, {NumberParameter(current_.rowid)});
        if (!read) {
            return read.error();
        }
        const PGresult* rows = read.value().get();
        if (id == kRemove) {
            return pq().PQntuples(rows) == 0;
        }
        return pq().PQntuples(rows) == 1 && Cell(pq(), rows, 0, 0) == buffer_.userName &&
               Cell(pq(), rows, 0, 1) == buffer_.password;
    }

    Status Add() {
        auto added = Write(kInsert, {TextParameter(buffer_.userID), TextParameter(buffer_.userName),
                                     TextParameter(buffer_.password), TextParameter(codepage::UCase(buffer_.userID))});
        if (!added) {
            // Two workstations adding the same ID at once: the unique index turns the later away.
            return added.error().description.rfind("SQLSTATE 23505", 0) == 0 ? DuplicateID() : added.error();
        }
        if (added.value() != 1) {
            return DuplicateID();
        }
        return {};
    }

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
            auto result = Run(kWalk, {NumberParameter(walkAfter_)});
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

    const std::string connectionInfo_;
    std::unique_ptr<Connection> connection_;
    const std::vector<Statement> statements_;
    bool inTransaction_ = false;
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
    return std::unique_ptr<RecordSet>(std::make_unique<PgRecordSet>(connectionInfo, std::move(connection).value()));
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
