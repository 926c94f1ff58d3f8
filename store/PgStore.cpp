// Record set over PostgreSQL. Every write is one autocommitted statement, so it is durable on
// the server when it returns; an edit checks that nobody changed the record since it was read.
#include "store/PgStore.h"

#include "store/LibPq.h"
#include "store/UserTableSchema.h"
#include "text/CodePage.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace tallowick {

using namespace recordset_error;

namespace {

constexpr const char* kConnectionFailure = "08006";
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

struct TableExtras {
    bool keptCount = false;
    bool uniqueID = false;
};

class Connection {
public:
    Connection(const LibPq& pq, PgConnection connection) : pq_(pq), connection_(std::move(connection)) {}

    const LibPq& pq() const { return pq_; }
    PGconn* get() const { return connection_.get(); }

    Status Execute(const char* sql) const {
        Drop();
        PgResult result(pq_.PQexec(get(), sql), ResultClearer{&pq_});
        const auto status = pq_.PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            return ResultError(pq_, get(), result.get());
        }
        return {};
    }

    // Whether the user table has the record counter (tables made before it do not), and a
    // unique index over an expression, which only the folded ID has.
    Outcome<TableExtras> Extras() const {
        Drop();
        PgResult result(pq_.PQexec(get(), "SELECT to_regclass('passwordsrecordcount') IS NOT NULL, EXISTS (SELECT 1 "
                                          "FROM pg_index WHERE indrelid = to_regclass('passwords') AND indisunique "
                                          "AND indexprs IS NOT NULL)"),
                        ResultClearer{&pq_});
        if (pq_.PQresultStatus(result.get()) != PGRES_TUPLES_OK) {
            return ResultError(pq_, get(), result.get());
        }
        return TableExtras{pq_.PQgetvalue(result.get(), 0, 0)[0] == 't', pq_.PQgetvalue(result.get(), 0, 1)[0] == 't'};
    }

    Status Prepare(const char* name, const std::string& sql, int parameters) const {
        Drop();
        PgResult result(pq_.PQprepare(get(), name, sql.c_str(), parameters, nullptr), ResultClearer{&pq_});
        if (pq_.PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
            return ResultError(pq_, get(), result.get());
        }
        return {};
    }

    // Runs a prepared statement with text parameters (UTF-8; an empty optional is NULL).
    Outcome<PgResult> Run(const char* name, const std::vector<std::string>& parameters) const {
        Drop();
        const auto values = Values(parameters);
        PgResult result(
            pq_.PQexecPrepared(get(), name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0),
            ResultClearer{&pq_});
        return Checked(std::move(result));
    }

    // Sends a prepared statement without waiting for it; Take gives its result. Any other
    // statement first drops a result nobody took, so the connection is free for it.
    void Send(const char* name, const std::vector<std::string>& parameters) const {
        Drop();
        const auto values = Values(parameters);
        sent_ = pq_.PQsendQueryPrepared(get(), name, static_cast<int>(values.size()), values.data(), nullptr, nullptr,
                                        0) == 1;
    }
    bool Sent() const { return sent_; }
    Outcome<PgResult> Take() const {
        sent_ = false;
        PgResult result(pq_.PQgetResult(get()), ResultClearer{&pq_});
        while (PGresult* more = pq_.PQgetResult(get())) {
            pq_.PQclear(more);
        }
        return Checked(std::move(result));
    }

private:
    static std::vector<const char*> Values(const std::vector<std::string>& parameters) {
        std::vector<const char*> values;
        values.reserve(parameters.size());
        for (const auto& parameter : parameters) {
            values.push_back(parameter.c_str());
        }
        return values;
    }

    Outcome<PgResult> Checked(PgResult result) const {
        const auto status = pq_.PQresultStatus(result.get());
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            return ResultError(pq_, get(), result.get());
        }
        return result;
    }

    void Drop() const {
        if (sent_) {
            (void)Take();
        }
    }

    mutable bool sent_ = false;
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

    Status PrepareStatements(TableExtras extras) {
        const bool keptCount = extras.keptCount;
        const std::string columns = "SELECT RecordID, UserID, UserName, Password FROM Passwords ";
        // The first record of the ID; where the folded ID is unique there is one at most, and the
        // order need not be sorted for.
        const std::string find = columns + "WHERE " + PgFoldedUserID() + " = $1 " +
                                 (extras.uniqueID ? "LIMIT 1" : "ORDER BY RecordID LIMIT 1");
        const std::string last = columns + "ORDER BY RecordID DESC LIMIT 1";
        const struct {
            const char* name;
            std::string sql;
            int parameters;
        } statements[] = {
            {"find", find, 1},
            {"last", last, 0},
            // A lookup's three reads in one statement, so they cost one round trip and see one
            // snapshot: whether there is a record (the last is read if asked for), the count as
            // kept, and the first record of the ID.
            {"lookup",
             "SELECT (SELECT " +
                 std::string(keptCount ? "Records FROM PasswordsRecordCount LIMIT 1" : "count(*) FROM Passwords") +
                 "), EXISTS (SELECT 1 FROM Passwords), f.* FROM (SELECT 1) AS one LEFT JOIN (" + find +
                 ") AS f ON true",
             1},
            {"record", columns + "WHERE RecordID = $1", 1},
            {"walk", columns + "WHERE RecordID > $1 ORDER BY RecordID LIMIT $2", 2},
            // The lists read no password: a walk leaves them on the server until one is asked for.
            {"walkids",
             "SELECT RecordID, UserID, UserName, NULL FROM Passwords WHERE RecordID > $1 "
             "ORDER BY RecordID LIMIT $2",
             2},
            {"passwords", "SELECT RecordID, Password FROM Passwords WHERE RecordID BETWEEN $1 AND $2 ORDER BY RecordID",
             2},
            {"count", "SELECT " + CountWhereRows("(SELECT 1 FROM Passwords LIMIT 1)", keptCount), 0},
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
        const std::string folded = Utf8(codepage::UCase(userID));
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
        auto result = connection_->Run("find", {folded});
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
        ForgetLookup();
        pending_ = Pending::None;
        walking_ = true;
        walkAfter_ = std::numeric_limits<long long>::min();
        return StepWalk();
    }

    Status MoveLast() override {
        LeaveWalk();
        pending_ = Pending::None;
        if (lookup_.announced) {
            return MoveLastForLookup();
        }
        ForgetLookup();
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
        if (pending_ == Pending::None && rowUnread_) {
            auto read = UnreadRow();
            if (!read) {
                return read.error();
            }
            const UserRow& row = *read.value();
            return name == "UserID" ? row.userID : name == "UserName" ? row.userName : row.password;
        }
        if (pending_ == Pending::None && field == &current_.password) {
            return PasswordOfCurrent();
        }
        return *field;
    }

    Status AddNew() override {
        LeaveWalk();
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
        ForgetLookup();
        pending_ = Pending::None;
        if (!hasCurrent_) {
            return Error{kNoCurrentRecord, "No current record."};
        }
        if (auto read = ReadCurrent(); !read) {
            return read;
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

    Status BeginReads() override {
        readGroup_ = true;
        return {};
    }
    Status BeginLookup(const Text& userID) override {
        ForgetLookup();
        readGroup_ = true;
        lookup_.announced = true;
        lookup_.foldedID = Utf8(codepage::UCase(userID));
        return {};
    }
    void EndReads() override {
        readGroup_ = false;
        ForgetLookup();
    }

    Status BeginTransaction() override {
        ForgetLookup();
        return connection_->Execute("BEGIN");
    }
    Status CommitTransaction() override {
        ForgetLookup();
        return connection_->Execute("COMMIT");
    }
    void RollbackTransaction() override {
        LeaveWalk();
        ForgetLookup();
        (void)connection_->Execute("ROLLBACK");
    }

private:
    enum class Pending { None, AddNew, Edit };

    const LibPq& pq() const { return connection_->pq(); }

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
            auto result = lastUnread_ ? connection_->Run("last", {})
                                      : connection_->Run("record", {std::to_string(current_.rowid)});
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
            auto result = connection_->Run("passwords", {std::to_string(first), std::to_string(last)});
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

    // The announced lookup's statement: it moves to the last record and keeps the count and
    // the find's answer for the RecordCount and FindFirst that follow.
    Status MoveLastForLookup() {
        const std::string folded = std::move(lookup_.foldedID);
        ForgetLookup();
        auto result = connection_->Run("lookup", {folded});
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

    // Rows come in batches by key, so a walk holds no server resources between moves and
    // sees rows others added behind it. A batch stays as the server sent it, and each record's
    // password is converted only when asked for, since the lists never read it.
    Status StepWalk() {
        if (walkRow_ >= BatchSize()) {
            const bool withPasswords = walkPasswords_;
            const char* statement = withPasswords ? "walk" : "walkids";
            const std::vector<std::string> parameters{std::to_string(walkAfter_), std::to_string(walkBatch_)};
            const bool sent = connection_->Sent() && sentStatement_ == statement && sentParameters_ == parameters;
            auto result = sent ? connection_->Take() : connection_->Run(statement, parameters);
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
                // The next batch is on its way while the caller reads this one.
                sentStatement_ = statement;
                sentParameters_ = {pq().PQgetvalue(walkRows_.get(), BatchSize() - 1, 0), std::to_string(walkBatch_)};
                connection_->Send(statement, sentParameters_);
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

    std::unique_ptr<Connection> connection_;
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
    std::string sentStatement_;
    std::vector<std::string> sentParameters_;
    // What an announced lookup has read ahead; each answer is used once, then read anew.
    struct Lookup {
        bool announced = false;
        std::string foldedID;
        bool counted = false;
        long count = 0;
        bool found = false;
        std::optional<UserRow> match;
    } lookup_;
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
    auto extras = connection.value()->Extras();
    if (!extras) {
        return extras.error();
    }
    auto records = std::make_unique<PgRecordSet>(std::move(connection).value());
    if (auto status = records->PrepareStatements(extras.value()); !status) {
        return status.error();
    }
    return std::unique_ptr<RecordSet>(std::move(records));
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
