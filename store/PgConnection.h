// One connection to the PostgreSQL server, over libpq: every statement sent without blocking
// and its answer awaited for a bounded time, statements prepared in the same round trip as
// their first run, and a connection that broke or ran out of time marked lost for good.
#pragma once

#include "store/LibPq.h"
#include "store/PgStore.h"

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tallowick::pg {

inline constexpr const char* kConnectionFailure = "08006";
// The server's own state for a commit whose outcome the client cannot know.
inline constexpr const char* kResolutionUnknown = "08007";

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

Error ConnectionError(const LibPq& pq, PGconn* connection);
Error ResultError(const LibPq& pq, PGconn* connection, const PGresult* result);

// A text parameter goes in binary form with its length, so the server gets every byte of it
// and never a value cut at a NUL; a number goes as its decimal text.
struct Parameter {
    std::string bytes;
    bool text;
    bool operator==(const Parameter&) const = default;
};

// A text as its UTF-8 bytes.
Parameter TextParameter(std::string utf8);
Parameter NumberParameter(long long number);

inline constexpr Oid kTextType = 25;
inline constexpr Oid kBigintType = 20;

// Which session of which run of a server a connection is, so that another connection can end
// it: its backend's process, when the session and the server started (microseconds since 1970).
struct Session {
    int pid = 0;
    long long started = 0;
    long long serverStarted = 0;
};
// Those starts in SQL, the session's from its row of pg_stat_activity.
inline constexpr const char* kSessionStarted = "(extract(epoch FROM backend_start) * 1000000)::bigint";
inline constexpr const char* kServerStarted = "(extract(epoch FROM pg_postmaster_start_time()) * 1000000)::bigint";

struct Statement {
    const char* name;
    std::string sql;
    std::vector<Oid> types;
};

class Connection {
public:
    Connection(const LibPq& pq, PgConnection connection) : pq_(pq), connection_(std::move(connection)) {}

    const LibPq& pq() const { return pq_; }
    PGconn* get() const { return connection_.get(); }
    const Session& session() const { return session_; }

    // A lost connection is never used again; the record set opens a new one.
    bool Lost() const { return gaveUp_ || pq_.PQstatus(get()) == CONNECTION_BAD; }

    // Reads what came while the connection was idle, so one that the server closed (a restart,
    // a shutdown) shows as lost before anything is sent on it. Never waits. A server that shuts
    // down sends its reason and then closes; the close is seen by the read after the reason's.
    bool StillOpen() const;

    Status Execute(const char* sql);

    // A statement of its own, not prepared, as a plain query.
    Outcome<PgResult> Query(const char* sql);

    // Runs a statement and waits for its result.
    Outcome<PgResult> Run(const Statement& statement, const std::vector<Parameter>& parameters);

    // Sends a statement without waiting for it; Take gives its result. Anything else sent on
    // the connection first takes and drops every result nobody took, so the connection is free.
    // A statement is prepared on this connection the first time it runs, in the same round
    // trip: a statement that writes takes a lock when it is prepared, and a reader must not
    // wait for that lock.
    Status Send(const Statement& statement, const std::vector<Parameter>& parameters);

    // Reads sent ahead: Queue adds a statement after whatever was sent and not yet taken, and
    // SendQueued sends what was queued since the last one as one exchange, so several reads
    // cost one round trip and the server answers them one after the other. Take gives the
    // results in the order queued.
    Status Queue(const Statement& statement, const std::vector<Parameter>& parameters);
    Status SendQueued();
    // The results sent for and not yet taken.
    size_t Untaken() const { return sent_.size(); }
    // Takes and drops every result nobody took.
    Status Drop();

    // The oldest result sent for and not yet taken, waited for under the same bound as any
    // other answer.
    Outcome<PgResult> Take();

private:
    friend Outcome<std::unique_ptr<Connection>> Connect(const std::string& connectionInfo,
                                                        const std::filesystem::path& passwordFile);

    // One statement sent and not yet answered.
    struct Sent {
        // Prepared in the same exchange, if not null.
        const char* preparing = nullptr;
        // Sent in pipeline mode, and whether the exchange's end (its sync) follows its answer.
        bool pipelined = false;
        bool ends = true;
    };

    Error PipelineBroken();
    bool Prepared(const char* name) const;
    Status SendPrepared(const Statement& statement, const std::vector<Parameter>& parameters, bool pipelined);
    Outcome<PgResult> Await(const Sent& sent);
    Status WaitForInput(std::chrono::steady_clock::time_point deadline);

    const LibPq& pq_;
    PgConnection connection_;
    std::vector<const char*> prepared_;
    // In the order sent; the last of them may be queued and not yet sent.
    std::deque<Sent> sent_;
    bool queued_ = false;
    bool gaveUp_ = false;
    Session session_;
};

// A new connection with the program's bounds and settings; with a password file, the password
// read from it (store/ServerPasswordFile.h) and wiped once libpq has it. A file that cannot be
// used is refused before anything is sent.
Outcome<std::unique_ptr<Connection>> Connect(const std::string& connectionInfo,
                                             const std::filesystem::path& passwordFile = {});

} // namespace tallowick::pg
