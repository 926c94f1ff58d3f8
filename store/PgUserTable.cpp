// Table Passwords on a PostgreSQL server. Every write is one autocommitted statement, so it is
// durable on the server when it returns; an edit checks that nobody changed the record since it
// was read, and a write whose answer was lost is looked up, never sent again. A walk reads rows
// in batches by key, sent ahead inside a read group, and leaves the passwords on the server
// until one is asked for.
#include "store/PgUserTable.h"

#include "store/PgConnection.h"
#include "store/StoreRules.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace tallowick::pg {
namespace {

// A walk reads this many rows a batch. Inside a read group it reads the whole table: its
// batches are larger, and this many of them are on their way while the caller reads one, so
// the server reads the next ones while the round trip of each is hidden behind the others.
constexpr int kWalkBatch = 512;
constexpr int kReadGroupBatch = 8192;
constexpr size_t kBatchesAhead = 2;

// How long the session of a lost write is given to end, within the answer's bound.
constexpr int kEndSessionMilliseconds = 4000;

// A write that may or may not have been stored, and why that is not known.
Error OutcomeUnknown(const std::string& why, const Error& lost) {
    return Error{
        SqlStateNumber(kResolutionUnknown),
        "SQLSTATE 08007: The server did not confirm the change, and whether it was stored is not known: " + why +
            ". Look the user up (tallowick-admin show) before changing it again. (" + lost.description + ")"};
}

// Ends another session of this role by its process, if it is the session of that start on this
// run of the server. Gives whether this is that run of the server; whether the session waits
// for the synchronous standby to confirm its commit (it is left to wait: ended, the commit
// would show before the standby has it); and whether it ended within the wait, null when there
// was nothing to end.
std::string EndSessionSql() {
    const std::string old = std::string("SELECT pid, wait_event IS NOT DISTINCT FROM 'SyncRep' AS standby FROM "
                                        "pg_stat_activity WHERE pid = $1 AND ") +
                            kSessionStarted + " = $2 AND " + kServerStarted + " = $3";
    const std::string end = "pg_terminate_backend(pid, " + std::to_string(kEndSessionMilliseconds) + ")";
    return "WITH old AS MATERIALIZED (" + old + ") SELECT " + kServerStarted +
           " = $3, (SELECT bool_or(standby) FROM old), (SELECT bool_and(" + end + ") FROM old WHERE NOT standby)";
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

// What the user table has beyond its columns: the record counter (tables made before it do
// not have one), and a unique index over an expression, which only the folded ID has.
struct TableExtras {
    bool keptCount = false;
    bool uniqueID = false;
    bool keyCheck = false;
};

Outcome<TableExtras> ReadExtras(Connection& connection) {
    auto result = connection.Query("SELECT to_regclass('passwordsrecordcount') IS NOT NULL, EXISTS (SELECT 1 FROM "
                                   "pg_index WHERE indrelid = to_regclass('passwords') AND indisunique AND "
                                   "indexprs IS NOT NULL), to_regclass('passwordskeycheck') IS NOT NULL");
    if (!result) {
        return result.error();
    }
    const LibPq& pq = connection.pq();
    const PGresult* row = result.value().get();
    return TableExtras{pq.PQgetvalue(row, 0, 0)[0] == 't', pq.PQgetvalue(row, 0, 1)[0] == 't',
                       pq.PQgetvalue(row, 0, 2)[0] == 't'};
}

// The record set's statements, prepared on each connection when first run.
enum StatementId {
    kFind,
    kLast,
    kLookup,
    kRecord,
    kWalk,
    kWalkIds,
    kWalkOn,
    kWalkIdsOn,
    kPasswords,
    kCount,
    kInsert,
    kUpdate,
    kRewrite,
    kRemove,
    kEndSession,
    kKeyCheck,
    kKeyCheckLocked,
    kWriteKeyCheck,
    kStatementCount
};

// The condition every write carries when the table keeps a key check: the check's row has the
// digest required (parameter n; empty for none kept). The row is locked for share first, so a
// rekey that replaces it waits for the write's commit, and a write that comes while a rekey
// holds it waits and then compares with the check the rekey committed. OFFSET 0 keeps the
// comparison above the lock: pushed below it, a row that matches would never be locked.
//
// Without the table when the statements were made, a write lands only while there is still
// none: a rekey's first check makes it, and the statements are then made anew with the check.
std::string KeyCheckHolds(TableExtras extras, int n) {
    if (!extras.keyCheck) {
        return "to_regclass('passwordskeycheck') IS NULL";
    }
    return "NOT EXISTS (SELECT 1 FROM (SELECT Digest FROM PasswordsKeyCheck OFFSET 0 FOR SHARE) AS kept WHERE "
           "kept.Digest IS "
           "DISTINCT FROM nullif($" +
           std::to_string(n) + ", ''))";
}

std::vector<Statement> UserTableStatements(TableExtras extras) {
    const std::string columns = "SELECT RecordID, UserID, UserName, Password FROM Passwords ";
    // The first record of the ID; where the folded ID is unique there is one at most, and the
    // order need not be sorted for.
    const std::string find =
        columns + "WHERE " + FoldedUserID() + " = $1 " + (extras.uniqueID ? "LIMIT 1" : "ORDER BY RecordID LIMIT 1");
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
    // A batch sent while the one before it is still on its way: it starts at the row that one
    // is to end with ($2 rows on from key $1, counted on the server), so it is known to follow
    // it only when that row comes first. One row more is asked for, for the row shared.
    const std::string following = "WHERE RecordID >= (SELECT RecordID FROM Passwords WHERE RecordID > $1 ORDER BY "
                                  "RecordID OFFSET $2 LIMIT 1) ORDER BY RecordID LIMIT $3";
    statements[kWalkOn] = {"walkon", columns + following, {kBigintType, kBigintType, kBigintType}};
    statements[kWalkIdsOn] = {"walkidson",
                              "SELECT RecordID, UserID, UserName, NULL FROM Passwords " + following,
                              {kBigintType, kBigintType, kBigintType}};
    statements[kPasswords] = {
        "passwords",
        "SELECT RecordID, Password FROM Passwords WHERE RecordID BETWEEN $1 AND $2 ORDER BY RecordID",
        {kBigintType, kBigintType}};
    statements[kCount] = {
        "count", "SELECT " + CountWhereRows("(SELECT 1 FROM Passwords LIMIT 1)", extras.keptCount), {}};
    // The writes' names differ with and without the key check, since both may be prepared on
    // one connection.
    const bool checked = extras.keyCheck;
    statements[kInsert] = {checked ? "insert" : "insert_unchecked",
                           "INSERT INTO Passwords(UserID, UserName, Password) SELECT $1, $2, $3 WHERE NOT EXISTS "
                           "(SELECT 1 FROM Passwords WHERE " +
                               FoldedUserID() + " = $4) AND " + KeyCheckHolds(extras, 5),
                           {kTextType, kTextType, kTextType, kTextType, kTextType}};
    statements[kUpdate] = {checked ? "update" : "update_unchecked",
                           "UPDATE Passwords SET UserName = $1, Password = $2 WHERE RecordID = $3 "
                           "AND coalesce(UserName, '') = $4 AND coalesce(Password, '') = $5 AND " +
                               KeyCheckHolds(extras, 6),
                           {kTextType, kTextType, kBigintType, kTextType, kTextType, kTextType}};
    // An announced rewrite: the find and the edit of the record found in one statement. The
    // record is taken by its key, so a concurrent change of its name or password is written
    // over, as an edit begun right after a find would; a record deleted meanwhile matches none.
    statements[kRewrite] = {checked ? "rewrite" : "rewrite_unchecked",
                            "UPDATE Passwords SET UserName = $2, Password = $3 WHERE RecordID = (SELECT RecordID "
                            "FROM Passwords WHERE " +
                                FoldedUserID() + " = $1 " + (extras.uniqueID ? "" : "ORDER BY RecordID ") +
                                "LIMIT 1) AND " + KeyCheckHolds(extras, 4) +
                                " RETURNING RecordID, UserID, UserName, Password",
                            {kTextType, kTextType, kTextType, kTextType}};
    statements[kRemove] = {checked ? "remove" : "remove_unchecked",
                           "DELETE FROM Passwords WHERE RecordID = $1 AND " + KeyCheckHolds(extras, 2),
                           {kBigintType, kTextType}};
    statements[kKeyCheck] = {"keycheck", "SELECT Salt, Digest FROM PasswordsKeyCheck LIMIT 1", {}};
    // Inside a rekey's transaction, before it reads the records: no write comes between.
    statements[kKeyCheckLocked] = {
        "keychecklocked", "SELECT Salt, Digest FROM PasswordsKeyCheck LIMIT 1 FOR UPDATE", {}};
    statements[kWriteKeyCheck] = {"writekeycheck",
                                  "INSERT INTO PasswordsKeyCheck(Salt, Digest) VALUES ($1, $2) ON CONFLICT (Single) "
                                  "DO UPDATE SET Salt = EXCLUDED.Salt, Digest = EXCLUDED.Digest",
                                  {kTextType, kTextType}};
    statements[kEndSession] = {"endsession", EndSessionSql(), {kBigintType, kBigintType, kBigintType}};
    return statements;
}

std::string_view Bytes(const LibPq& pq, const PGresult* result, int row, int column) {
    if (pq.PQgetisnull(result, row, column)) {
        return {};
    }
    return std::string_view(pq.PQgetvalue(result, row, column),
                            static_cast<size_t>(pq.PQgetlength(result, row, column)));
}

RowKey KeyOf(const LibPq& pq, const PGresult* result, int row, int column = 0) {
    return std::stoll(pq.PQgetvalue(result, row, column));
}

// The row whose RecordID, UserID, UserName and Password are the four columns from first on.
void ReadRow(const LibPq& pq, const PGresult* result, int row, int first, StoredRow& into) {
    into.key = KeyOf(pq, result, row, first);
    into.userID = Bytes(pq, result, row, first + 1);
    into.userName = Bytes(pq, result, row, first + 2);
    into.password = Bytes(pq, result, row, first + 3);
    into.passwordRead = true;
}

// The keys per row of a batch from first to last, whole and at least 1; 0 for fewer than two rows.
RowKey KeysPerRow(RowKey first, RowKey last, int count) {
    if (count < 2) {
        return 0;
    }
    const auto span = static_cast<std::uint64_t>(last) - static_cast<std::uint64_t>(first);
    const auto perRow = span / static_cast<std::uint64_t>(count - 1);
    return static_cast<RowKey>(
        std::clamp<std::uint64_t>(perRow, 1, static_cast<std::uint64_t>(std::numeric_limits<RowKey>::max())));
}

class PgUserTable final : public UserTable {
public:
    PgUserTable(std::string connectionInfo, std::filesystem::path passwordFile, std::unique_ptr<Connection> connection,
                TableExtras extras)
        : connectionInfo_(std::move(connectionInfo)), passwordFile_(std::move(passwordFile)),
          connection_(std::move(connection)), extras_(extras), statements_(UserTableStatements(extras)) {}

    Outcome<bool> FindFirst(const std::string& foldedID, StoredRow& row) override {
        // The server's texts cannot hold code 0, so no record has such an ID.
        if (foldedID.find('\0') != std::string::npos) {
            return false;
        }
        return OneRow(Run(kFind, {TextParameter(foldedID)}), row);
    }
    Outcome<bool> Last(StoredRow& row) override { return OneRow(Run(kLast, {}), row); }

    Outcome<bool> NextRow(RowKey after, StoredRow& row) override;
    void LeaveWalk() override {
        walkRows_.reset();
        batchPasswords_.reset();
        walkRow_ = 0;
        walkEnded_ = false;
        // What a count sent for the walk that follows it stays until that walk takes it; nothing
        // else ran on the connection meanwhile, or it took them.
        if (!aheadForCount_) {
            ahead_.clear();
        }
    }
    Outcome<std::optional<std::string>> PasswordOf(RowKey key) override;

    Outcome<long> Count() override {
        auto result = readGroup_ && !walkRows_ && !inTransaction_ ? CountBeforeWalk() : Run(kCount, {});
        if (!result) {
            return result.error();
        }
        return std::stol(pq().PQgetvalue(result.value().get(), 0, 0));
    }

    Outcome<bool> Insert(const StoredRow& row, const std::string& foldedID) override;
    Outcome<bool> Rewrite(const StoredRow& read, const std::string& userName, const std::string& password) override;
    Outcome<bool> Exists(RowKey key) override {
        auto result = Run(kRecord, {NumberParameter(key)});
        if (!result) {
            return result.error();
        }
        return pq().PQntuples(result.value().get()) == 1;
    }
    Outcome<bool> Remove(const StoredRow& read) override;

    bool HasLookupIndex() const override { return true; }
    Status BeginReads() override {
        readGroup_ = true;
        return {};
    }
    void EndReads() override {
        readGroup_ = false;
        aheadForCount_ = false;
        ahead_.clear();
    }

    // No record has an ID holding code 0: such a lookup goes step by step, and its find
    // answers at once.
    bool AnswersLookupOf(const std::string& foldedID) const override {
        return foldedID.find('\0') == std::string::npos;
    }
    Outcome<LookupAnswer> Lookup(const std::string& foldedID) override;

    Outcome<std::optional<KeyCheck>> ReadKeyCheck() override;
    Status WriteKeyCheck(const KeyCheck& check) override {
        if (!extras_.keyCheck) {
            return Error{SqlStateNumber("42P01"), "SQLSTATE 42P01: The server's schema has no table PasswordsKeyCheck, "
                                                  "and this role could not create it."};
        }
        auto written = Run(kWriteKeyCheck, {TextParameter(check.salt), TextParameter(check.digest)});
        return written ? Status{} : Status(written.error());
    }
    void RequireKeyDigest(const std::string& digest) override { requiredDigest_ = digest; }

    bool RewritesOnFind() const override { return true; }
    Outcome<bool> FindAndRewrite(const std::string& foldedID, const std::string& userName, const std::string& password,
                                 StoredRow& row) override;

    Status BeginTransaction() override;
    Status CommitTransaction() override;
    void RollbackTransaction() override {
        inTransaction_ = false;
        if (!connection_->Lost()) {
            (void)connection_->Execute("ROLLBACK");
        }
    }

private:
    const LibPq& pq() const { return connection_->pq(); }

    Error TransactionLost() const {
        return Error{SqlStateNumber(kConnectionFailure),
                     "SQLSTATE 08006: The connection to the server was lost; the transaction was rolled back and "
                     "nothing of it was stored."};
    }

    Outcome<Connection*> Live();
    Outcome<PgResult> Run(StatementId id, const std::vector<Parameter>& parameters) {
        auto live = Live();
        if (!live) {
            return live.error();
        }
        return live.value()->Run(statements_[id], parameters);
    }
    Outcome<bool> OneRow(Outcome<PgResult> result, StoredRow& row) {
        if (!result) {
            return result.error();
        }
        if (pq().PQntuples(result.value().get()) != 1) {
            return false;
        }
        ReadRow(pq(), result.value().get(), 0, 0, row);
        return true;
    }
    template <typename Landed>
    Outcome<long> Write(StatementId id, const std::vector<Parameter>& parameters, const Landed& landed,
                        PgResult* answer = nullptr);
    std::optional<Error> EndSession(const Session& sentOn, const Error& lost);
    // True once the key check's table, missing when the statements were made, exists; the
    // statements are then made anew with the check.
    Outcome<bool> KeyCheckAppeared();
    // A batch of the walk sent ahead: the rows after a key; or, sent while the batch before it
    // was on its way, the rows from where that one is to end, counted on the server, or after
    // a key reckoned from the keys per row of the batch before that.
    enum class Start { AfterKey, Counted, Reckoned };
    struct AheadBatch {
        StatementId id = kWalkIds;
        std::vector<Parameter> parameters;
        Start start = Start::AfterKey;
        RowKey after = 0;
        // The rows it stands for after the batch before it, and the rows it asks for.
        int rows = 0;
        int asked = 0;
        bool passwords = false;
    };
    AheadBatch BatchAfter(RowKey after, int rows, bool passwords) const;
    Outcome<PgResult> CountBeforeWalk();
    Status SendAhead(Connection& connection, RowKey after, bool passwords);
    void TopUp(Connection& connection, RowKey anchor, RowKey keysPerRow, bool passwords);
    Status FetchBatch(RowKey after);
    int BatchSize() const { return walkRows_ ? pq().PQntuples(walkRows_.get()) : 0; }

    const std::string connectionInfo_;
    // Read again for each new connection: the password itself is never kept.
    const std::filesystem::path passwordFile_;
    // Replaced by Live when lost.
    std::unique_ptr<Connection> connection_;
    // Whether the table had the key check when the statements were made: a table made
    // before the check gets one from the first rekey, which KeyCheckAppeared finds.
    TableExtras extras_;
    std::vector<Statement> statements_;
    // The key check's digest every write requires; empty for none kept.
    std::string requiredDigest_;
    bool inTransaction_ = false;
    bool readGroup_ = false;

    // The walk's batch as the server sent it, its next row, and whether it is the last.
    PgResult walkRows_{nullptr, ResultClearer{nullptr}};
    int walkRow_ = 0;
    bool walkEnded_ = false;
    bool batchHasPasswords_ = false;
    // The passwords of the batch, once one was asked for; from then on every batch brings them.
    PgResult batchPasswords_{nullptr, ResultClearer{nullptr}};
    int batchPasswordRow_ = 0;
    bool walkPasswords_ = false;
    // The batches sent ahead, in the order sent: the connection's untaken results when it
    // holds as many, and whether a count sent them for the walk that follows it.
    std::deque<AheadBatch> ahead_;
    bool aheadForCount_ = false;
};

// The connection to use, a new one when the last was lost. Inside a transaction a new
// connection would go on without the transaction's earlier writes, so it fails instead.
Outcome<Connection*> PgUserTable::Live() {
    if (connection_->StillOpen()) {
        return connection_.get();
    }
    if (inTransaction_) {
        return TransactionLost();
    }
    auto connection = Connect(connectionInfo_, passwordFile_);
    if (!connection) {
        return connection.error();
    }
    connection_ = std::move(connection).value();
    return connection_.get();
}

// Runs a write and gives the number of rows it changed, and in answer the rows a write that
// returns rows gave. When the connection is lost before the answer, the server may have stored
// the change or not: landed() looks that up on a new connection, never by sending the write
// again; answer is then left empty.
template <typename Landed>
Outcome<long> PgUserTable::Write(StatementId id, const std::vector<Parameter>& parameters, const Landed& landed,
                                 PgResult* answer) {
    auto live = Live();
    if (!live) {
        return live.error();
    }
    const Session sentOn = live.value()->session();
    auto result = live.value()->Run(statements_[id], parameters);
    if (result && std::stol(pq().PQcmdTuples(result.value().get())) == 0 && !extras_.keyCheck) {
        // Refused, perhaps, because the key check has appeared since: run again with it.
        auto appeared = KeyCheckAppeared();
        if (!appeared) {
            return appeared.error();
        }
        if (appeared.value()) {
            result = live.value()->Run(statements_[id], parameters);
        }
    }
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
    if (auto unknown = EndSession(sentOn, result.error())) {
        return *unknown;
    }
    Outcome<bool> stored = landed();
    if (!stored) {
        return OutcomeUnknown("the server cannot be asked until it answers again", result.error());
    }
    if (!stored.value()) {
        return Error{result.error().number,
                     result.error().description + " The change is not on the server; nothing was written."};
    }
    return 1L;
}

// The session a lost write went on may still be running it, and commit after a lookup found
// nothing: it is ended first, on a new connection to the same server. Gives the error to
// report when that cannot be done, so that the write's outcome is not known.
std::optional<Error> PgUserTable::EndSession(const Session& sentOn, const Error& lost) {
    auto live = Live();
    if (!live) {
        return OutcomeUnknown("the server cannot be asked until it answers again", lost);
    }
    if (sentOn.started == 0) {
        return OutcomeUnknown("the session that sent it is not known", lost);
    }
    auto ended =
        live.value()->Run(statements_[kEndSession], {NumberParameter(sentOn.pid), NumberParameter(sentOn.started),
                                                     NumberParameter(sentOn.serverStarted)});
    if (!ended) {
        return OutcomeUnknown("the session that sent it could not be ended (" + ended.error().description + ")", lost);
    }
    const PGresult* row = ended.value().get();
    constexpr int kSameServer = 0;
    constexpr int kWaitsForStandby = 1;
    constexpr int kEnded = 2;
    if (pq().PQgetvalue(row, 0, kSameServer)[0] != 't') {
        return OutcomeUnknown("the server that answers now is not the one it was sent to, or has restarted since",
                              lost);
    }
    if (pq().PQgetvalue(row, 0, kWaitsForStandby)[0] == 't') {
        return OutcomeUnknown("the server holds it but waits for its synchronous standby to confirm it", lost);
    }
    if (!pq().PQgetisnull(row, 0, kEnded) && pq().PQgetvalue(row, 0, kEnded)[0] != 't') {
        return OutcomeUnknown("the session that sent it did not end in time", lost);
    }
    return std::nullopt;
}

Outcome<bool> PgUserTable::Insert(const StoredRow& row, const std::string& foldedID) {
    auto added = Write(kInsert,
                       {TextParameter(row.userID), TextParameter(row.userName), TextParameter(row.password),
                        TextParameter(foldedID), TextParameter(requiredDigest_)},
                       [&]() -> Outcome<bool> {
                           auto found = Run(kFind, {TextParameter(foldedID)});
                           if (!found) {
                               return found.error();
                           }
                           const PGresult* rows = found.value().get();
                           return pq().PQntuples(rows) == 1 && Bytes(pq(), rows, 0, 1) == row.userID &&
                                  Bytes(pq(), rows, 0, 2) == row.userName && Bytes(pq(), rows, 0, 3) == row.password;
                       });
    if (!added) {
        // Two workstations adding the same ID at once: the unique index turns the later away.
        if (added.error().description.rfind("SQLSTATE 23505", 0) == 0) {
            return false;
        }
        return added.error();
    }
    return added.value() == 1;
}

Outcome<bool> PgUserTable::Rewrite(const StoredRow& read, const std::string& userName, const std::string& password) {
    auto rewritten = Write(kUpdate,
                           {TextParameter(userName), TextParameter(password), NumberParameter(read.key),
                            TextParameter(read.userName), TextParameter(read.password), TextParameter(requiredDigest_)},
                           [&]() -> Outcome<bool> {
                               auto found = Run(kRecord, {NumberParameter(read.key)});
                               if (!found) {
                                   return found.error();
                               }
                               const PGresult* rows = found.value().get();
                               return pq().PQntuples(rows) == 1 && Bytes(pq(), rows, 0, 2) == userName &&
                                      Bytes(pq(), rows, 0, 3) == password;
                           });
    if (!rewritten) {
        return rewritten.error();
    }
    return rewritten.value() == 1;
}

// The announced rewrite's find: one statement finds the record and writes the new name and
// password into it, and gives the record as the server then holds it.
Outcome<bool> PgUserTable::FindAndRewrite(const std::string& foldedID, const std::string& userName,
                                          const std::string& password, StoredRow& row) {
    // The server's texts cannot hold code 0, so no record has such an ID.
    if (foldedID.find('\0') != std::string::npos) {
        return false;
    }
    std::optional<StoredRow> landed;
    PgResult answer(nullptr, ResultClearer{&pq()});
    auto written = Write(
        kRewrite,
        {TextParameter(foldedID), TextParameter(userName), TextParameter(password), TextParameter(requiredDigest_)},
        [&]() -> Outcome<bool> {
            auto found = Run(kFind, {TextParameter(foldedID)});
            if (!found) {
                return found.error();
            }
            const PGresult* rows = found.value().get();
            if (pq().PQntuples(rows) != 1 || Bytes(pq(), rows, 0, 2) != userName ||
                Bytes(pq(), rows, 0, 3) != password) {
                return false;
            }
            landed.emplace();
            ReadRow(pq(), rows, 0, 0, *landed);
            return true;
        },
        &answer);
    if (!written) {
        return written.error();
    }
    if (answer != nullptr && pq().PQntuples(answer.get()) == 1) {
        ReadRow(pq(), answer.get(), 0, 0, row);
        return true;
    }
    if (landed) {
        row = std::move(*landed);
        return true;
    }
    return false;
}

Outcome<bool> PgUserTable::Remove(const StoredRow& read) {
    auto removed = Write(kRemove, {NumberParameter(read.key), TextParameter(requiredDigest_)}, [&]() -> Outcome<bool> {
        auto found = Run(kRecord, {NumberParameter(read.key)});
        if (!found) {
            return found.error();
        }
        return pq().PQntuples(found.value().get()) == 0;
    });
    if (!removed) {
        return removed.error();
    }
    return removed.value() == 1;
}

PgUserTable::AheadBatch PgUserTable::BatchAfter(RowKey after, int rows, bool passwords) const {
    AheadBatch batch;
    batch.id = passwords ? kWalk : kWalkIds;
    batch.parameters = {NumberParameter(after), NumberParameter(rows)};
    batch.after = after;
    batch.rows = rows;
    batch.asked = rows;
    batch.passwords = passwords;
    return batch;
}

// The user lists count, then walk every record: in a read group the count and the walk's
// first batches leave in one exchange, so the count costs no round trip of its own.
Outcome<PgResult> PgUserTable::CountBeforeWalk() {
    auto live = Live();
    if (!live) {
        return live.error();
    }
    Connection& connection = *live.value();
    if (auto dropped = connection.Drop(); !dropped) {
        return dropped.error();
    }
    ahead_.clear();
    if (auto queued = connection.Queue(statements_[kCount], {}); !queued) {
        return queued.error();
    }
    if (auto sent = SendAhead(connection, std::numeric_limits<RowKey>::min(), walkPasswords_); !sent) {
        return sent.error();
    }
    aheadForCount_ = true;
    return connection.Take();
}

// Queues the batch after the key and those that follow it, and sends them with whatever was
// queued before, as one exchange.
Status PgUserTable::SendAhead(Connection& connection, RowKey after, bool passwords) {
    AheadBatch first = BatchAfter(after, kReadGroupBatch, passwords);
    if (auto queued = connection.Queue(statements_[first.id], first.parameters); !queued) {
        return queued;
    }
    ahead_.push_back(std::move(first));
    TopUp(connection, after, 0, passwords);
    return {};
}

// Sends batches until kBatchesAhead are on their way after the batch that ends at key
// anchor, none of them waiting for the answers of those before it. With the keys per row of
// that batch known, each reads after the key where those before it should end: keys are
// distinct whole numbers, so where they are that dense or denser it starts at or before that
// end. Without, the server counts the rows from anchor. Should one not leave, the next step
// reads it then.
void PgUserTable::TopUp(Connection& connection, RowKey anchor, RowKey keysPerRow, bool passwords) {
    long long rows = 0;
    for (const AheadBatch& batch : ahead_) {
        rows += batch.rows;
    }
    while (ahead_.size() < kBatchesAhead) {
        AheadBatch next = BatchAfter(anchor, kReadGroupBatch, passwords);
        RowKey reckoned = 0;
        if (rows > 0 && keysPerRow > 0 && !__builtin_mul_overflow(rows, keysPerRow, &reckoned) &&
            !__builtin_add_overflow(anchor, reckoned, &reckoned)) {
            next = BatchAfter(reckoned, kReadGroupBatch, passwords);
            next.start = Start::Reckoned;
        } else if (rows > 0) {
            next.id = passwords ? kWalkOn : kWalkIdsOn;
            next.parameters = {NumberParameter(anchor), NumberParameter(rows - 1),
                               NumberParameter(kReadGroupBatch + 1)};
            next.start = Start::Counted;
            next.asked = kReadGroupBatch + 1;
        }
        if (!connection.Queue(statements_[next.id], next.parameters)) {
            ahead_.clear();
            return;
        }
        rows += next.rows;
        ahead_.push_back(std::move(next));
    }
    if (!connection.SendQueued()) {
        ahead_.clear();
    }
}

// The walk's next batch after key `after`: the one sent ahead when the connection still holds
// it and it follows on from there, else one read now. A batch sent before the answer of the
// one before it follows on when it starts at or before the last row given: one counted on
// the server when its first row is one already given (a change since the batch before it was
// read may have moved that start), one reckoned when its key is at most that row's. Else it
// is read anew. A lost connection is replaced like before any other step, and the batch is
// read anew on the new one.
Status PgUserTable::FetchBatch(RowKey after) {
    auto live = Live();
    if (!live) {
        return live.error();
    }
    Connection& connection = *live.value();
    const bool withPasswords = walkPasswords_;
    aheadForCount_ = false;
    const bool sentAhead = !ahead_.empty() && connection.Untaken() == ahead_.size() &&
                           ahead_.front().passwords == withPasswords &&
                           (ahead_.front().start != Start::AfterKey || ahead_.front().after == after);
    if (!sentAhead) {
        ahead_.clear();
        if (readGroup_) {
            if (auto dropped = connection.Drop(); !dropped) {
                return dropped;
            }
            if (auto sent = SendAhead(connection, after, withPasswords); !sent) {
                return sent;
            }
        }
    }
    PgResult rows(nullptr, ResultClearer{&pq()});
    AheadBatch batch;
    if (!ahead_.empty()) {
        batch = std::move(ahead_.front());
        ahead_.pop_front();
        auto taken = connection.Take();
        const bool follows =
            taken && (batch.start == Start::AfterKey || (batch.start == Start::Reckoned && batch.after <= after) ||
                      (batch.start == Start::Counted && pq().PQntuples(taken.value().get()) > 0 &&
                       KeyOf(pq(), taken.value().get(), 0) <= after));
        if (follows) {
            rows = std::move(taken).value();
        }
    }
    Connection* on = &connection;
    if (rows == nullptr) {
        ahead_.clear();
        // Lost while its batches were on their way: a connection whose answers are still being
        // read shows as lost only when they are.
        if (on->Lost()) {
            auto again = Live();
            if (!again) {
                return again.error();
            }
            on = again.value();
        }
        batch = BatchAfter(after, readGroup_ ? kReadGroupBatch : kWalkBatch, withPasswords);
        auto read = on->Run(statements_[batch.id], batch.parameters);
        if (!read) {
            return read.error();
        }
        rows = std::move(read).value();
    }
    const int count = pq().PQntuples(rows.get());
    int first = 0;
    while (first < count && KeyOf(pq(), rows.get(), first) <= after) {
        ++first;
    }
    // A batch shorter than it asked for had every row after its start: in a read group, whose
    // batches are read ahead anyway, that is the end. Outside one the end is an empty batch,
    // read when the caller steps past the last record, so a record added meanwhile comes too.
    walkEnded_ = readGroup_ ? count < batch.asked : count == 0;
    if (first == count && !walkEnded_) {
        // Nothing new in it: the next batch is read from the last row given.
        ahead_.clear();
    } else if (readGroup_ && !walkEnded_) {
        const RowKey last = KeyOf(pq(), rows.get(), count - 1);
        TopUp(*on, last, KeysPerRow(KeyOf(pq(), rows.get(), 0), last, count), withPasswords);
    }
    walkRows_ = std::move(rows);
    walkRow_ = first;
    batchPasswords_.reset();
    batchHasPasswords_ = batch.passwords;
    return {};
}

// Rows come in batches by key, so a walk holds no server resources between moves and sees
// rows others added behind it. A batch stays as the server sent it until its rows are given.
Outcome<bool> PgUserTable::NextRow(RowKey after, StoredRow& row) {
    while (walkRow_ >= BatchSize()) {
        if (walkRows_ != nullptr && walkEnded_) {
            LeaveWalk();
            return false;
        }
        if (auto fetched = FetchBatch(after); !fetched) {
            aheadForCount_ = false;
            LeaveWalk();
            return fetched.error();
        }
    }
    const PGresult* rows = walkRows_.get();
    row.key = KeyOf(pq(), rows, walkRow_);
    row.userID = Bytes(pq(), rows, walkRow_, 1);
    row.userName = Bytes(pq(), rows, walkRow_, 2);
    if (batchHasPasswords_) {
        row.password = Bytes(pq(), rows, walkRow_, 3);
    } else {
        row.password.clear();
    }
    row.passwordRead = batchHasPasswords_;
    ++walkRow_;
    return true;
}

// A password the batch came without: the whole batch's passwords are read at once, and the
// batches from then on bring them, so that a caller who reads every password pays one round
// trip more, not one per record.
Outcome<std::optional<std::string>> PgUserTable::PasswordOf(RowKey key) {
    const int size = BatchSize();
    const bool inBatch =
        size > 0 && KeyOf(pq(), walkRows_.get(), 0) <= key && key <= KeyOf(pq(), walkRows_.get(), size - 1);
    if (!batchPasswords_ || !inBatch) {
        const RowKey first = inBatch ? KeyOf(pq(), walkRows_.get(), 0) : key;
        const RowKey last = inBatch ? KeyOf(pq(), walkRows_.get(), size - 1) : key;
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
    while (batchPasswordRow_ < rows && KeyOf(pq(), passwords, batchPasswordRow_) < key) {
        ++batchPasswordRow_;
    }
    std::optional<std::string> password;
    if (batchPasswordRow_ < rows && KeyOf(pq(), passwords, batchPasswordRow_) == key) {
        password = std::string(Bytes(pq(), passwords, batchPasswordRow_, 1));
    }
    if (!inBatch) {
        batchPasswords_.reset();
    }
    return password;
}

Outcome<LookupAnswer> PgUserTable::Lookup(const std::string& foldedID) {
    auto result = Run(kLookup, {TextParameter(foldedID)});
    if (!result) {
        return result.error();
    }
    const PGresult* row = result.value().get();
    constexpr int kCountColumn = 0;
    constexpr int kAnyColumn = 1;
    constexpr int kFoundColumn = 2;
    LookupAnswer answer;
    answer.anyRow = pq().PQgetvalue(row, 0, kAnyColumn)[0] == 't';
    if (!answer.anyRow) {
        answer.count = 0;
    } else if (!pq().PQgetisnull(row, 0, kCountColumn)) {
        // The kept count is believed only when positive: a counter of 0 (a restore, a hand
        // edit) with rows present is counted over, so it never makes the table look empty.
        const long kept = std::stol(pq().PQgetvalue(row, 0, kCountColumn));
        if (kept > 0) {
            answer.count = kept;
        }
    }
    if (!pq().PQgetisnull(row, 0, kFoundColumn)) {
        answer.match.emplace();
        ReadRow(pq(), row, 0, kFoundColumn, *answer.match);
    }
    return answer;
}

Outcome<bool> PgUserTable::KeyCheckAppeared() {
    auto live = Live();
    if (!live) {
        return live.error();
    }
    auto extras = ReadExtras(*live.value());
    if (!extras) {
        return extras.error();
    }
    if (!extras.value().keyCheck) {
        return false;
    }
    // Only the check changes: the other statements keep the names they are prepared under.
    extras_.keyCheck = true;
    statements_ = UserTableStatements(extras_);
    return true;
}

Outcome<std::optional<KeyCheck>> PgUserTable::ReadKeyCheck() {
    if (!extras_.keyCheck) {
        auto appeared = KeyCheckAppeared();
        if (!appeared) {
            return appeared.error();
        }
        if (!appeared.value()) {
            return std::optional<KeyCheck>();
        }
    }
    auto result = Run(inTransaction_ ? kKeyCheckLocked : kKeyCheck, {});
    if (!result) {
        return result.error();
    }
    const PGresult* rows = result.value().get();
    // The row made with the table holds a salt and no digest until a check is kept.
    if (pq().PQntuples(rows) != 1 || pq().PQgetisnull(rows, 0, 1)) {
        return std::optional<KeyCheck>();
    }
    return std::optional<KeyCheck>(
        KeyCheck{std::string(Bytes(pq(), rows, 0, 0)), std::string(Bytes(pq(), rows, 0, 1))});
}

Status PgUserTable::BeginTransaction() {
    auto live = Live();
    if (!live) {
        return live.error();
    }
    // Read committed whatever the server's default: each statement sees what was committed
    // before it, so a rekey that waited for the key check's lock reads the records a writer
    // committed meanwhile, which a snapshot from its first statement would miss.
    if (auto status = live.value()->Execute("BEGIN ISOLATION LEVEL READ COMMITTED"); !status) {
        return status;
    }
    inTransaction_ = true;
    return {};
}

Status PgUserTable::CommitTransaction() {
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

} // namespace

std::string KeyCheckSchema() {
    // One row at most (Single is its key), made at once with a salt and no digest, so that a
    // write always has the row to lock and a rekey's change of it is always waited for.
    return "CREATE TABLE IF NOT EXISTS PasswordsKeyCheck(Single boolean PRIMARY KEY DEFAULT true CHECK (Single), "
           "Salt text NOT NULL, Digest text); INSERT INTO PasswordsKeyCheck(Salt) VALUES ('" +
           NewKeySalt() + "') ON CONFLICT (Single) DO NOTHING;";
}

// upper() under the "C" collation folds ASCII only, whatever the database's locale; the
// replace chain then folds the code page's other letters exactly as the program does.
std::string FoldedUserID() {
    return FoldedExpression("(UserID COLLATE \"C\")");
}

Outcome<std::unique_ptr<UserTable>> OpenPgUserTable(const std::string& connectionInfo,
                                                    const std::filesystem::path& passwordFile) {
    auto connection = Connect(connectionInfo, passwordFile);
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
    // A table made before the key check gets its table when this role may create it; else its
    // writes go unchecked, as before.
    if (!extras.value().keyCheck && connection.value()->Execute(KeyCheckSchema().c_str())) {
        extras.value().keyCheck = true;
    }
    return std::unique_ptr<UserTable>(
        std::make_unique<PgUserTable>(connectionInfo, passwordFile, std::move(connection).value(), extras.value()));
}

} // namespace tallowick::pg
