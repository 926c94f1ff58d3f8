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
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace tallowick {

using namespace recordset_error;

namespace {

constexpr const char* kConnectionFailure = "08006";
// The server's own state for a commit whose outcome the client cannot know.
constexpr const char* kResolutionUnknown = "08007";
// A walk reads this many rows at first; inside a read group each batch doubles up to the
// largest, so a whole list costs a few round trips and a bounded buffer.
constexpr int kWalkBatch = 512;
constexpr int kLargestWalkBatch = 8192;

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

// The record whose RecordID, UserID, UserName and Password are the four columns from first on.
UserRow RowOf(const LibPq& pq, const PGresult* result, int row, int first = 0) {
    return UserRow{std::stoll(pq.PQgetvalue(result, row, first)), Cell(pq, result, row, first + 1),
                   Cell(pq, result, row, first + 2), Cell(pq, result, row, first + 3)};
}

// The number of records, given an expression that is null where the table has no record. The
// kept counter is believed only when it is positive: a counter of 0 (a restore, a hand edit)
// with rows present is counted over, so it can never make the table look empty.
std::string CountWhereRows(const std::string& anyRow, bool kept) {
    const std::string exact = "(SELECT count(*) FROM Passwords)";
    const std::string count =
        kept ? "coalesce((SELECT nullif(greatest(Records, 0), 0) FROM PasswordsRecordCount LIMIT 1), " + exact + ")"
             : exact;
    return "CASE WHEN " + anyRow + " IS NULL THEN 0 ELSE " + count + " END";
}

// A text parameter goes in binary form with its length, so the server gets every byte of it
// and never a value cut at a NUL; a number goes as its decimal text.
struct Parameter {
    std::string bytes;
    bool text;
    bool operator==(const Parameter&) const = default;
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

// What the user table has beyond its columns: the record counter (tables made before it do
// not have one), and a unique index over an expression, which only the folded ID has.
struct TableExtras {
    bool keptCount = false;
    bool uniqueID = false;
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
        auto result = Query(sql);
        if (!result) {
            return result.error();
        }
        return {};
    }

    // A statement of its own, not prepared, as a plain query.
    Outcome<PgResult> Query(const char* sql) {
        if (auto dropped = Drop(); !dropped) {
            return dropped.error();
        }
        if (pq_.PQsendQuery(get(), sql) == 0) {
            return ConnectionError(pq_, get());
        }
        return Await();
    }

    // Runs a statement and waits for its result.
    Outcome<PgResult> Run(const Statement& statement, const std::vector<Parameter>& parameters) {
        if (auto sent = Send(statement, parameters); !sent) {
            return sent.error();
        }
        return Take();
    }

    // Sends a statement without waiting for it; Take gives its result. Anything else sent on
    // the connection first takes and drops a result nobody took, so the connection is free.
    // A statement is prepared on this connection the first time it runs, in the same round
    // trip: a statement that writes takes a lock when it is prepared, and a reader must not
    // wait for that lock.
    Status Send(const Statement& statement, const std::vector<Parameter>& parameters) {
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
        if (auto dropped = Drop(); !dropped) {
            return dropped;
        }
        const bool prepared = std::find(prepared_.begin(), prepared_.end(), statement.name) != prepared_.end();
        if (!prepared) {
            // The preparation, the statement and the end of the exchange leave together.
            if (pq_.PQenterPipelineMode(get()) == 0) {
                return ConnectionError(pq_, get());
            }
            preparing_ = statement.name;
            if (pq_.PQsendPrepare(get(), statement.name, statement.sql.c_str(),
                                  static_cast<int>(statement.types.size()), statement.types.data()) == 0) {
                return PipelineBroken();
            }
        }
        if (pq_.PQsendQueryPrepared(get(), statement.name, static_cast<int>(values.size()), values.data(),
                                    lengths.data(), formats.data(), 0) == 0) {
            return prepared ? Status(ConnectionError(pq_, get())) : PipelineBroken();
        }
        if (!prepared && pq_.PQpipelineSync(get()) == 0) {
            return PipelineBroken();
        }
        sent_ = true;
        return {};
    }
    bool Sent() const { return sent_; }

    // The result of what was sent, waited for under the same bound as any other answer.
    Outcome<PgResult> Take() {
        sent_ = false;
        return Await();
    }

private:
    // A pipeline that could not be sent whole may have left part of it with the server: the
    // connection is not used again.
    Error PipelineBroken() {
        gaveUp_ = true;
        return ConnectionError(pq_, get());
    }

    Status Drop() {
        if (!sent_) {
            return {};
        }
        auto dropped = Take();
        if (!dropped && Lost()) {
            return dropped.error();
        }
        return {};
    }

    // Waits a bounded time for every result of what was sent and keeps the first failure or
    // the last result. A server that does not answer in time (frozen, or cut off without a
    // word) costs the connection: what it still owes could not be told from a later answer.
    // A statement prepared on the way answers twice, then once more for the end of the
    // exchange (the pipeline's sync), each answer followed by an empty result.
    Outcome<PgResult> Await() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPgAnswerSeconds);
        const bool pipelined = preparing_ != nullptr;
        PgResult kept(nullptr, ResultClearer{&pq_});
        bool failed = false;
        bool ended = false;
        bool afterEmpty = false;
        int answers = 0;
        for (;;) {
            // A result can be ready while the server still owes the end of the exchange, which
            // comes after an implicit commit: each result is waited for under the same bound.
            if (auto ready = WaitForInput(deadline); !ready) {
                preparing_ = nullptr;
                return ready.error();
            }
            PGresult* next = pq_.PQgetResult(get());
            if (next == nullptr) {
                // Two empty results in a row in a pipeline: nothing more comes (a broken connection).
                if (!pipelined || afterEmpty || pq_.PQstatus(get()) == CONNECTION_BAD) {
                    ended = !pipelined;
                    break;
                }
                afterEmpty = true;
                continue;
            }
            afterEmpty = false;
            PgResult result(next, ResultClearer{&pq_});
            const auto status = pq_.PQresultStatus(next);
            if (status == PGRES_PIPELINE_SYNC) {
                ended = true;
                break;
            }
            if (pipelined && ++answers == 1 && status == PGRES_COMMAND_OK) {
                // Prepared statements outlive a failed transaction: this one is there from now on.
                prepared_.push_back(preparing_);
            }
            if (status == PGRES_PIPELINE_ABORTED) {
                continue;
            }
            if (!failed) {
                failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
                kept = std::move(result);
            }
        }
        if (pipelined) {
            preparing_ = nullptr;
            if (!ended || pq_.PQexitPipelineMode(get()) == 0) {
                gaveUp_ = true;
            }
        }
        if (failed) {
            return ResultError(pq_, get(), kept.get());
        }
        if (kept == nullptr || !ended) {
            return ConnectionError(pq_, get());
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
    // The statement being prepared by what was sent, if any: its exchange is a pipeline.
    const char* preparing_ = nullptr;
    bool sent_ = false;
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


Outcome<TableExtras> ReadExtras(Connection& connection) {
    auto result = connection.Query("SELECT to_regclass('passwordsrecordcount') IS NOT NULL, EXISTS (SELECT 1 FROM "
                                   "pg_index WHERE indrelid = to_regclass('passwords') AND indisunique AND "
                                   "indexprs IS NOT NULL)");
    if (!result) {
        return result.error();
    }
    const LibPq& pq = connection.pq();
    const PGresult* row = result.value().get();
    return TableExtras{pq.PQgetvalue(row, 0, 0)[0] == 't', pq.PQgetvalue(row, 0, 1)[0] == 't'};
}

Error DuplicateID() {
    return Error{kDuplicateID, "A user with this ID exists already; nothing was written."};
}

// The record set's statements, prepared on each connection when first run.
enum StatementId {
    kFind,
    kLast,
    kLookup,
    kRecord,
    kWalk,
    kWalkIds,
    kPasswords,
    kCount,
    kInsert,
    kUpdate,
    kRewrite,
    kRemove,
    kStatementCount
};

std::vector<Statement> UserTableStatements(TableExtras extras) {
    const std::string columns = "SELECT RecordID, UserID, UserName, Password FROM Passwords ";
    // The first record of the ID; where the folded ID is unique there is one at most, and the
    // order need not be sorted for.
    const std::string find = columns + "WHERE " + PgFoldedUserID() + " = $1 " +
                             (extras.uniqueID ? "LIMIT 1" : "ORDER BY RecordID LIMIT 1");
    std::vector<Statement> statements(kStatementCount);
    statements[kFind] = {"find", find, {kTextType}};
    statements[kLast] = {"last", columns + "ORDER BY RecordID DESC LIMIT 1", {}};
    // A lookup's three reads in one statement, so they cost one round trip and see one
    // snapshot: whether there is a record (the last is read if asked for), the count as kept,
    // and the first record of the ID.
    statements[kLookup] = {
        "lookup",
        "SELECT (SELECT " +
            std::string(extras.keptCount ? "Records FROM PasswordsRecordCount LIMIT 1" : "count(*) FROM Passwords") +
            "), EXISTS (SELECT 1 FROM Passwords), f.* FROM (SELECT 1) AS one LEFT JOIN (" + find + ") AS f ON true",
        {kTextType}};
    statements[kRecord] = {"record", columns + "WHERE RecordID = $1", {kBigintType}};
    statements[kWalk] = {
        "walk", columns + "WHERE RecordID > $1 ORDER BY RecordID LIMIT $2", {kBigintType, kBigintType}};
    // The lists read no password: a walk leaves them on the server until one is asked for.
    statements[kWalkIds] = {"walkids",
                            "SELECT RecordID, UserID, UserName, NULL FROM Passwords WHERE RecordID > $1 "
                            "ORDER BY RecordID LIMIT $2",
                            {kBigintType, kBigintType}};
    statements[kPasswords] = {
        "passwords",
        "SELECT RecordID, Password FROM Passwords WHERE RecordID BETWEEN $1 AND $2 ORDER BY RecordID",
        {kBigintType, kBigintType}};
    statements[kCount] = {"count", "SELECT " + CountWhereRows("(SELECT 1 FROM Passwords LIMIT 1)", extras.keptCount),
                          {}};
    statements[kInsert] = {"insert",
                           "INSERT INTO Passwords(UserID, UserName, Password) SELECT $1, $2, $3 WHERE NOT EXISTS "
                           "(SELECT 1 FROM Passwords WHERE " +
                               PgFoldedUserID() + " = $4)",
                           {kTextType, kTextType, kTextType, kTextType}};
    statements[kUpdate] = {"update",
                           "UPDATE Passwords SET UserName = $1, Password = $2 WHERE RecordID = $3 "
                           "AND coalesce(UserName, '') = $4 AND coalesce(Password, '') = $5",
                           {kTextType, kTextType, kBigintType, kTextType, kTextType}};
    // An announced rewrite: the find and the edit of the record found in one statement. The
    // record is taken by its key, so a concurrent change of its name or password is written
    // over, as an edit begun right after a find would; a record deleted meanwhile matches none.
    statements[kRewrite] = {"rewrite",
                            "UPDATE Passwords SET UserName = $2, Password = $3 WHERE RecordID = (SELECT RecordID "
                            "FROM Passwords WHERE " +
                                PgFoldedUserID() + " = $1 " + (extras.uniqueID ? "" : "ORDER BY RecordID ") +
                                "LIMIT 1) RETURNING RecordID, UserID, UserName, Password",
                            {kTextType, kTextType, kTextType}};
    statements[kRemove] = {"remove", "DELETE FROM Passwords WHERE RecordID = $1", {kBigintType}};
    return statements;
}

class PgRecordSet final : public RecordSet {
public:
    PgRecordSet(std::string connectionInfo, std::unique_ptr<Connection> connection, TableExtras extras)
        : connectionInfo_(std::move(connectionInfo)), connection_(std::move(connection)),
          statements_(UserTableStatements(extras)) {}

    Status FindFirst(const Text& userID) override {
        LeaveWalk();
        pending_ = Pending::None;
        noMatch_ = true;
        Rewrite announced = std::exchange(rewrite_, Rewrite{});
        // The server's texts cannot hold code 0, so no record has such an ID.
        if (userID.find('\0') != Text::npos) {
            return {};
        }
        const Text folded = codepage::UCase(userID);
        if (announced.announced && announced.foldedID == folded) {
            return FindAndRewrite(std::move(announced));
        }
        if (lookup_.found && lookup_.foldedID == folded) {
            // Answered by the lookup statement that moved to the last record.
            lookup_.found = false;
            if (lookup_.match) {
                SetCurrent(std::move(*lookup_.match));
                noMatch_ = false;
            }
            lookup_.match.reset();
            return {};
        }
        auto result = Run(kFind, {TextParameter(folded)});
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
        ForgetRewrite();
        ForgetLookup();
        pending_ = Pending::None;
        walking_ = true;
        walkAfter_ = std::numeric_limits<long long>::min();
        return StepWalk();
    }

    Status MoveLast() override {
        LeaveWalk();
        ForgetRewrite();
        pending_ = Pending::None;
        if (lookup_.announced) {
            return MoveLastForLookup();
        }
        ForgetLookup();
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
        ForgetRewrite();
        ForgetLookup();
        pending_ = Pending::None;
        if (eof_) {
            return Error{kNoCurrentRecord, "No current record."};
        }
        if (auto read = ReadCurrent(); !read) {
            return read;
        }
        if (!walking_) {
            walking_ = true;
            walkAfter_ = current_.rowid;
        }
        return StepWalk();
    }
    bool Eof() const override { return eof_; }

    Outcome<long> RecordCount() override {
        if (lookup_.counted) {
            lookup_.counted = false;
            return lookup_.count;
        }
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
        if (pending_ == Pending::None && rowUnread_) {
            auto read = UnreadRow();
            if (!read) {
                return read.error();
            }
            const UserRow& unread = *read.value();
            return name == "UserID" ? unread.userID : name == "UserName" ? unread.userName : unread.password;
        }
        if (pending_ == Pending::None && field == &current_.password) {
            return PasswordOfCurrent();
        }
        return *field;
    }

    Status AddNew() override {
        LeaveWalk();
        ForgetRewrite();
        ForgetLookup();
        buffer_ = UserRow{};
        pending_ = Pending::AddNew;
        return {};
    }

    Status Edit() override {
        LeaveWalk();
        ForgetLookup();
        pending_ = Pending::None;
        if (!hasCurrent_) {
            return Error{kNoCurrentRecord, "No current record."};
        }
        if (auto read = ReadCurrent(); !read) {
            return read;
        }
        auto password = PasswordOfCurrent();
        if (!password) {
            return password.error();
        }
        current_.password = std::move(password).value();
        passwordAt_ = PasswordAt::Read;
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
        ForgetLookup();
        const Pending pending = pending_;
        pending_ = Pending::None;
        if (pending == Pending::None) {
            return Error{kUpdateWithoutEdit, "Update or CancelUpdate without AddNew or Edit."};
        }
        if (pending == Pending::AddNew) {
            return Add();
        }
        const Rewrite rewritten = std::exchange(rewrite_, Rewrite{});
        if (rewritten.made && rewritten.rowid == current_.rowid &&
            buffer_.userID == current_.userID && buffer_.userName == current_.userName &&
            buffer_.password == current_.password) {
            // Made by the find, as announced: the record already holds these values.
            return {};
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
        auto exists = Run(kRecord, {NumberParameter(current_.rowid)});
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
        ForgetRewrite();
        ForgetLookup();
        pending_ = Pending::None;
        if (!hasCurrent_) {
            return Error{kNoCurrentRecord, "No current record."};
        }
        if (auto read = ReadCurrent(); !read) {
            return read;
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

    Status BeginReads() override {
        readGroup_ = true;
        return {};
    }
    Status BeginLookup(const Text& userID) override {
        ForgetRewrite();
        ForgetLookup();
        readGroup_ = true;
        // No record has an ID holding code 0: such a lookup goes step by step, and its find
        // answers at once.
        if (userID.find('\0') == Text::npos) {
            lookup_.announced = true;
            lookup_.foldedID = codepage::UCase(userID);
        }
        return {};
    }
    void EndReads() override {
        readGroup_ = false;
        ForgetLookup();
    }
    void AnnounceRewrite(const Text& userID, const Text& userName, const Text& password) override {
        rewrite_ = Rewrite{};
        rewrite_.announced = true;
        rewrite_.foldedID = codepage::UCase(userID);
        rewrite_.userName = userName;
        rewrite_.password = password;
    }

    Status BeginTransaction() override {
        ForgetRewrite();
        ForgetLookup();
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
        ForgetRewrite();
        ForgetLookup();
        inTransaction_ = false;
        if (connection_->Lost()) {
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
        ForgetRewrite();
        LeaveWalk();
        ForgetLookup();
        inTransaction_ = false;
        if (!connection_->Lost()) {
            (void)connection_->Execute("ROLLBACK");
        }
    }

private:
    enum class Pending { None, AddNew, Edit };
    struct Rewrite {
        bool announced = false;
        Text foldedID;
        Text userName;
        Text password;
        // Made by the find, on record rowid.
        bool made = false;
        long long rowid = 0;
        // The record found on the server after the find's answer was lost.
        std::optional<UserRow> landed;
    };

    const LibPq& pq() const { return connection_->pq(); }

    Error TransactionLost() const {
        return Error{SqlStateNumber(kConnectionFailure),
                     "SQLSTATE 08006: The connection to the server was lost; the transaction was rolled back and "
                     "nothing of it was stored."};
    }

    // The connection to use, a new one when the last was lost. Inside a transaction a new
    // connection would go on without the transaction's earlier writes, so it fails instead.
    // Const, since Fields reads a record's fields when first asked for.
    Outcome<Connection*> Live() const {
        if (connection_->StillOpen()) {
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

    Outcome<PgResult> Run(StatementId id, const std::vector<Parameter>& parameters) const {
        auto live = Live();
        if (!live) {
            return live.error();
        }
        return live.value()->Run(statements_[id], parameters);
    }

    // Runs a write and gives the number of rows it changed. When the connection is lost before
    // the answer, the server may have stored the change or not: that is looked up on a new
    // connection, never by sending the write again.
    // A write that returns rows gives its result in answer; none when the change was found on
    // the server after a lost answer.
    Outcome<long> Write(StatementId id, const std::vector<Parameter>& parameters, PgResult* answer = nullptr) {
        auto live = Live();
        if (!live) {
            return live.error();
        }
        auto result = live.value()->Run(statements_[id], parameters);
        if (result) {
            const long changed = std::stol(pq().PQcmdTuples(result.value().get()));
            if (answer != nullptr) {
                *answer = std::move(result).value();
            }
            return changed;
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
        if (id == kRewrite) {
            auto found = Run(kFind, {TextParameter(rewrite_.foldedID)});
            if (!found) {
                return found.error();
            }
            const PGresult* rows = found.value().get();
            if (pq().PQntuples(rows) != 1 || Cell(pq(), rows, 0, 2) != rewrite_.userName ||
                Cell(pq(), rows, 0, 3) != rewrite_.password) {
                return false;
            }
            rewrite_.landed = RowOf(pq(), rows, 0);
            return true;
        }
        if (id == kInsert) {
            auto found = Run(kFind, {TextParameter(codepage::UCase(buffer_.userID))});
            if (!found) {
                return found.error();
            }
            const PGresult* rows = found.value().get();
            return pq().PQntuples(rows) == 1 && RowOf(pq(), rows, 0).userID == buffer_.userID &&
                   Cell(pq(), rows, 0, 2) == buffer_.userName && Cell(pq(), rows, 0, 3) == buffer_.password;
        }
        auto read = Run(kRecord, {NumberParameter(current_.rowid)});
        if (!read) {
            return read.error();
        }
        const PGresult* rows = read.value().get();
        if (id == kRemove) {
            return pq().PQntuples(rows) == 0;
        }
        return pq().PQntuples(rows) == 1 && Cell(pq(), rows, 0, 2) == buffer_.userName &&
               Cell(pq(), rows, 0, 3) == buffer_.password;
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
        rowUnread_ = false;
        lastUnread_ = false;
        readLater_.reset();
        passwordAt_ = PasswordAt::Read;
        hasCurrent_ = true;
        eof_ = false;
    }

    // Makes the current record one whose fields are known.
    Status ReadCurrent() {
        if (!rowUnread_ || !hasCurrent_) {
            return {};
        }
        auto read = UnreadRow();
        if (!read) {
            return read.error();
        }
        SetCurrent(*read.value());
        return {};
    }

    // The current record when its fields were not read: read when first asked for.
    Outcome<const UserRow*> UnreadRow() const {
        if (!readLater_) {
            auto result = lastUnread_ ? Run(kLast, {}) : Run(kRecord, {NumberParameter(current_.rowid)});
            if (!result) {
                return result.error();
            }
            if (pq().PQntuples(result.value().get()) != 1) {
                return lastUnread_ ? Error{kNoCurrentRecord, "No current record."}
                                   : Error{kRecordDeleted, "Record is deleted."};
            }
            readLater_ = RowOf(pq(), result.value().get(), 0);
        }
        return &*readLater_;
    }

    // The current record's password, read from the server when its batch came without: the
    // whole batch's passwords at once, and with the batches from then on, so that a caller who
    // reads every password pays one round trip more, not one per record.
    Outcome<Text> PasswordOfCurrent() const {
        if (passwordAt_ == PasswordAt::Read) {
            return current_.password;
        }
        if (passwordAt_ == PasswordAt::Batch) {
            return Cell(pq(), walkRows_.get(), walkRow_ - 1, 3);
        }
        const bool inBatch = walkRows_ != nullptr;
        if (!batchPasswords_ || !inBatch) {
            const long long first = inBatch ? std::stoll(pq().PQgetvalue(walkRows_.get(), 0, 0)) : current_.rowid;
            const long long last =
                inBatch ? std::stoll(pq().PQgetvalue(walkRows_.get(), BatchSize() - 1, 0)) : current_.rowid;
            auto result = Run(kPasswords, {NumberParameter(first), NumberParameter(last)});
            if (!result) {
                return result.error();
            }
            batchPasswords_ = std::move(result).value();
            batchPasswordRow_ = 0;
            walkPasswords_ = walkPasswords_ || inBatch;
        }
        const PGresult* passwords = batchPasswords_.get();
        const int rows = pq().PQntuples(passwords);
        while (batchPasswordRow_ < rows &&
               std::stoll(pq().PQgetvalue(passwords, batchPasswordRow_, 0)) < current_.rowid) {
            ++batchPasswordRow_;
        }
        if (batchPasswordRow_ == rows ||
            std::stoll(pq().PQgetvalue(passwords, batchPasswordRow_, 0)) != current_.rowid) {
            return Error{kRecordDeleted, "Record is deleted."};
        }
        Text password = Cell(pq(), passwords, batchPasswordRow_, 1);
        if (!inBatch) {
            batchPasswords_.reset();
        }
        return password;
    }

    void LeaveWalk() {
        // The batch goes: a password read with it is kept, one left on the server stays there.
        if (passwordAt_ == PasswordAt::Batch) {
            current_.password = Cell(pq(), walkRows_.get(), walkRow_ - 1, 3);
            passwordAt_ = PasswordAt::Read;
        }
        walking_ = false;
        walkRows_.reset();
        batchPasswords_.reset();
        walkRow_ = 0;
        walkBatch_ = kWalkBatch;
    }

    void ForgetLookup() { lookup_ = Lookup{}; }
    void ForgetRewrite() { rewrite_ = Rewrite{}; }

    // The announced rewrite's find: one statement finds the record and writes the new name and
    // password into it; the current record is then the record as the server holds it, and the
    // Edit and Update that follow with the same values confirm what is already stored.
    Status FindAndRewrite(Rewrite announced) {
        rewrite_ = std::move(announced);
        PgResult answer(nullptr, ResultClearer{&pq()});
        auto written = Write(kRewrite,
                             {TextParameter(rewrite_.foldedID), TextParameter(rewrite_.userName),
                              TextParameter(rewrite_.password)},
                             &answer);
        if (!written) {
            ForgetRewrite();
            return written.error();
        }
        std::optional<UserRow> row = std::move(rewrite_.landed);
        if (answer != nullptr && pq().PQntuples(answer.get()) == 1) {
            row = RowOf(pq(), answer.get(), 0);
        }
        if (!row) {
            ForgetRewrite();
            return {};
        }
        rewrite_.made = true;
        rewrite_.rowid = row->rowid;
        SetCurrent(std::move(*row));
        noMatch_ = false;
        return {};
    }

    // The announced lookup's statement: it moves to the last record and keeps the count and
    // the find's answer for the RecordCount and FindFirst that follow.
    Status MoveLastForLookup() {
        const Text folded = std::move(lookup_.foldedID);
        ForgetLookup();
        auto result = Run(kLookup, {TextParameter(folded)});
        if (!result) {
            return result.error();
        }
        const PGresult* row = result.value().get();
        constexpr int kCountColumn = 0;
        constexpr int kAnyColumn = 1;
        constexpr int kFoundColumn = 2;
        if (pq().PQgetvalue(row, 0, kAnyColumn)[0] != 't') {
            hasCurrent_ = false;
            eof_ = true;
            lookup_.counted = true;
            lookup_.count = 0;
        } else {
            // At the last record, read when its key or fields are asked for.
            SetCurrent(UserRow{});
            rowUnread_ = true;
            lastUnread_ = true;
            // The kept count is believed only when positive: a counter of 0 (a restore, a hand
            // edit) with rows present is counted over, so it never makes the table look empty.
            const long kept =
                pq().PQgetisnull(row, 0, kCountColumn) ? 0 : std::stol(pq().PQgetvalue(row, 0, kCountColumn));
            lookup_.counted = kept > 0;
            lookup_.count = kept;
        }
        lookup_.found = true;
        lookup_.foldedID = folded;
        if (!pq().PQgetisnull(row, 0, kFoundColumn)) {
            lookup_.match = RowOf(pq(), row, 0, kFoundColumn);
        }
        return {};
    }

    int BatchSize() const { return walkRows_ ? pq().PQntuples(walkRows_.get()) : 0; }

    // The walk's next batch: the one sent ahead when the connection still has it, else read
    // now. A connection lost with a batch on its way is replaced like before any other step,
    // and the batch is read anew on the new one.
    Outcome<PgResult> NextBatch(StatementId id, const std::vector<Parameter>& parameters) {
        auto live = Live();
        if (!live) {
            return live.error();
        }
        Connection& connection = *live.value();
        if (connection.Sent() && sentStatement_ == id && sentParameters_ == parameters) {
            return connection.Take();
        }
        return connection.Run(statements_[id], parameters);
    }

    // Rows come in batches by key, so a walk holds no server resources between moves and
    // sees rows others added behind it. A batch stays as the server sent it, and each record's
    // password is converted only when asked for, since the lists never read it.
    Status StepWalk() {
        if (walkRow_ >= BatchSize()) {
            const bool withPasswords = walkPasswords_;
            const StatementId statement = withPasswords ? kWalk : kWalkIds;
            auto result = NextBatch(statement, {NumberParameter(walkAfter_), NumberParameter(walkBatch_)});
            if (!result) {
                LeaveWalk();
                return result.error();
            }
            if (readGroup_) {
                walkBatch_ = std::min(walkBatch_ * 2, kLargestWalkBatch);
            }
            passwordAt_ = PasswordAt::Read;
            walkRows_ = std::move(result).value();
            batchPasswords_.reset();
            batchHasPasswords_ = withPasswords;
            walkRow_ = 0;
            if (readGroup_ && BatchSize() > 0) {
                // The next batch is on its way while the caller reads this one. Should it not
                // leave, the next step reads it then.
                sentStatement_ = statement;
                sentParameters_ = {NumberParameter(std::stoll(pq().PQgetvalue(walkRows_.get(), BatchSize() - 1, 0))),
                                   NumberParameter(walkBatch_)};
                (void)connection_->Send(statements_[statement], sentParameters_);
            }
        }
        if (walkRow_ >= BatchSize()) {
            LeaveWalk();
            hasCurrent_ = false;
            eof_ = true;
            return {};
        }
        const PGresult* rows = walkRows_.get();
        current_.rowid = std::stoll(pq().PQgetvalue(rows, walkRow_, 0));
        current_.userID = Cell(pq(), rows, walkRow_, 1);
        current_.userName = Cell(pq(), rows, walkRow_, 2);
        current_.password.clear();
        rowUnread_ = false;
        lastUnread_ = false;
        readLater_.reset();
        passwordAt_ = batchHasPasswords_ ? PasswordAt::Batch : PasswordAt::Server;
        hasCurrent_ = true;
        eof_ = false;
        ++walkRow_;
        walkAfter_ = current_.rowid;
        return {};
    }

    const std::string connectionInfo_;
    // Replaced by Live when lost, which a const read of a record's fields may do.
    mutable std::unique_ptr<Connection> connection_;
    const std::vector<Statement> statements_;
    bool inTransaction_ = false;
    bool hasCurrent_ = false;
    UserRow current_;
    bool eof_ = false;
    bool noMatch_ = false;
    bool walking_ = false;
    long long walkAfter_ = 0;
    PgResult walkRows_{nullptr, ResultClearer{nullptr}};
    int walkRow_ = 0; // the batch's next row
    bool batchHasPasswords_ = false;
    // Where the current record's password is: read, in the batch (row walkRow_ - 1), or still
    // on the server.
    enum class PasswordAt { Read, Batch, Server } passwordAt_ = PasswordAt::Read;
    // Read on demand by Fields, which is const; kept with the batch they belong to.
    mutable PgResult batchPasswords_{nullptr, ResultClearer{nullptr}};
    // After a lookup's move to the last record only its key is known.
    bool rowUnread_ = false;
    bool lastUnread_ = false; // and not even its key: it is the last record
    mutable std::optional<UserRow> readLater_;
    mutable int batchPasswordRow_ = 0;
    mutable bool walkPasswords_ = false;
    int walkBatch_ = kWalkBatch;
    bool readGroup_ = false;
    // The walk statement sent ahead, if the connection still has it.
    StatementId sentStatement_ = kStatementCount;
    std::vector<Parameter> sentParameters_;
    // What an announced lookup has read ahead; each answer is used once, then read anew.
    struct Lookup {
        bool announced = false;
        Text foldedID;
        bool counted = false;
        long count = 0;
        bool found = false;
        std::optional<UserRow> match;
    } lookup_;
    // An announced rewrite until its FindFirst, then the change that find made until Update.
    Rewrite rewrite_;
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

Outcome<std::unique_ptr<RecordSet>> OpenPgDynaset(const std::string& connectionInfo) {
    auto connection = Connect(connectionInfo);
    if (!connection) {
        return connection.error();
    }
    if (auto status = connection.value()->Execute("SELECT UserID, UserName, Password FROM Passwords LIMIT 0");
        !status) {
        return status.error();
    }
    // What the table has is the table's, not a connection's: one connection asks for it, and
    // every connection the record set opens later prepares its statements from it.
    auto extras = ReadExtras(*connection.value());
    if (!extras) {
        return extras.error();
    }
    return std::unique_ptr<RecordSet>(
        std::make_unique<PgRecordSet>(connectionInfo, std::move(connection).value(), extras.value()));
}

// The record counter, kept by the server: one statement-level trigger per kind of change, so
// a batch or a bulk load updates it once, not once per row.
constexpr const char* kRecordCounter =
    "CREATE TABLE PasswordsRecordCount(Records bigint NOT NULL); "
    "INSERT INTO PasswordsRecordCount VALUES (0); "
    "CREATE FUNCTION PasswordsRecordCountChange() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
    "IF TG_OP = 'INSERT' THEN UPDATE PasswordsRecordCount SET Records = Records + (SELECT count(*) FROM changed); "
    "ELSIF TG_OP = 'DELETE' THEN UPDATE PasswordsRecordCount SET Records = Records - (SELECT count(*) FROM changed); "
    "ELSE UPDATE PasswordsRecordCount SET Records = 0; END IF; RETURN NULL; END $$; "
    "CREATE TRIGGER PasswordsCountAdds AFTER INSERT ON Passwords REFERENCING NEW TABLE AS changed "
    "FOR EACH STATEMENT EXECUTE FUNCTION PasswordsRecordCountChange(); "
    "CREATE TRIGGER PasswordsCountRemovals AFTER DELETE ON Passwords REFERENCING OLD TABLE AS changed "
    "FOR EACH STATEMENT EXECUTE FUNCTION PasswordsRecordCountChange(); "
    "CREATE TRIGGER PasswordsCountEmptied AFTER TRUNCATE ON Passwords "
    "FOR EACH STATEMENT EXECUTE FUNCTION PasswordsRecordCountChange();";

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
        PgFoldedUserID() + ")); " + kRecordCounter + " COMMIT;";
    auto status = connection.value()->Execute(schema.c_str());
    if (!status) {
        (void)connection.value()->Execute("ROLLBACK");
    }
    return status;
}

} // namespace tallowick
