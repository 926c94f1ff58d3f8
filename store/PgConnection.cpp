// The connection layer of the server store: bounded waits, statements prepared with their first
// run, and the errors of a connection or a statement as the program's error values.
#include "store/PgConnection.h"

#include "store/ConnectionOptions.h"
#include "store/ServerPasswordFile.h"
#include "store/StoreRules.h"
#include "text/CodePage.h"
#include "text/SecretMemory.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace tallowick::pg {
namespace {

Error NulRefused() {
    return Error{recordset_error::kNotRepresentable,
                 "The text holds the character code 0, which the server cannot store; nothing was sent."};
}

Error NoAnswer() {
    return Error{SqlStateNumber(kConnectionFailure), "SQLSTATE 08006: The server did not answer within " +
                                                         std::to_string(kPgAnswerSeconds) +
                                                         " seconds; the connection was given up."};
}

} // namespace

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

Parameter TextParameter(std::string utf8) {
    return Parameter{std::move(utf8), true};
}

Parameter NumberParameter(long long number) {
    return Parameter{std::to_string(number), false};
}

bool Connection::StillOpen() const {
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

Status Connection::Execute(const char* sql) {
    auto result = Query(sql);
    if (!result) {
        return result.error();
    }
    return {};
}

Outcome<PgResult> Connection::Query(const char* sql) {
    if (auto dropped = Drop(); !dropped) {
        return dropped.error();
    }
    if (pq_.PQsendQuery(get(), sql) == 0) {
        return ConnectionError(pq_, get());
    }
    return Await(Sent{});
}

Outcome<PgResult> Connection::Run(const Statement& statement, const std::vector<Parameter>& parameters) {
    if (auto sent = Send(statement, parameters); !sent) {
        return sent.error();
    }
    return Take();
}

namespace {

// The server's texts cannot hold code 0: such a statement is refused before anything is sent.
bool RefusedText(const std::vector<Parameter>& parameters) {
    return std::any_of(parameters.begin(), parameters.end(), [](const Parameter& parameter) {
        return parameter.text && parameter.bytes.find('\0') != std::string::npos;
    });
}

} // namespace

bool Connection::Prepared(const char* name) const {
    return std::find(prepared_.begin(), prepared_.end(), name) != prepared_.end() ||
           std::any_of(sent_.begin(), sent_.end(), [&](const Sent& sent) { return sent.preparing == name; });
}

// The statement's run, prepared first in the same exchange when this connection has not yet
// prepared it; inside a pipeline the caller ends the exchange.
Status Connection::SendPrepared(const Statement& statement, const std::vector<Parameter>& parameters, bool pipelined) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const auto& parameter : parameters) {
        values.push_back(parameter.bytes.data());
        lengths.push_back(static_cast<int>(parameter.bytes.size()));
        formats.push_back(parameter.text ? 1 : 0);
    }
    Sent sent;
    sent.pipelined = pipelined;
    if (!Prepared(statement.name)) {
        sent.preparing = statement.name;
        if (pq_.PQsendPrepare(get(), statement.name, statement.sql.c_str(), static_cast<int>(statement.types.size()),
                              statement.types.data()) == 0) {
            return PipelineBroken();
        }
    }
    if (pq_.PQsendQueryPrepared(get(), statement.name, static_cast<int>(values.size()), values.data(), lengths.data(),
                                formats.data(), 0) == 0) {
        return pipelined ? PipelineBroken() : Status(ConnectionError(pq_, get()));
    }
    sent_.push_back(sent);
    return {};
}

Status Connection::Send(const Statement& statement, const std::vector<Parameter>& parameters) {
    if (RefusedText(parameters)) {
        return NulRefused();
    }
    if (auto dropped = Drop(); !dropped) {
        return dropped;
    }
    if (Prepared(statement.name)) {
        return SendPrepared(statement, parameters, false);
    }
    // The preparation, the statement and the end of the exchange leave together.
    if (pq_.PQenterPipelineMode(get()) == 0) {
        return ConnectionError(pq_, get());
    }
    if (auto sent = SendPrepared(statement, parameters, true); !sent) {
        return sent;
    }
    if (pq_.PQpipelineSync(get()) == 0) {
        return PipelineBroken();
    }
    return {};
}

Status Connection::Queue(const Statement& statement, const std::vector<Parameter>& parameters) {
    if (RefusedText(parameters)) {
        return NulRefused();
    }
    // A statement sent outside a pipeline is answered before anything can follow it.
    if (!sent_.empty() && !sent_.back().pipelined) {
        if (auto dropped = Drop(); !dropped) {
            return dropped;
        }
    }
    if (sent_.empty() && pq_.PQenterPipelineMode(get()) == 0) {
        return ConnectionError(pq_, get());
    }
    const bool joins = queued_ && !sent_.empty();
    if (auto sent = SendPrepared(statement, parameters, true); !sent) {
        return sent;
    }
    if (joins) {
        sent_[sent_.size() - 2].ends = false;
    }
    queued_ = true;
    return {};
}

Status Connection::SendQueued() {
    if (!queued_) {
        return {};
    }
    queued_ = false;
    if (pq_.PQpipelineSync(get()) == 0) {
        return PipelineBroken();
    }
    return {};
}

Outcome<PgResult> Connection::Take() {
    if (auto sent = SendQueued(); !sent) {
        sent_.clear();
        return sent.error();
    }
    if (sent_.empty()) {
        return ConnectionError(pq_, get());
    }
    const Sent sent = sent_.front();
    sent_.pop_front();
    return Await(sent);
}

// A pipeline that could not be sent whole may have left part of it with the server: the
// connection is not used again.
Error Connection::PipelineBroken() {
    gaveUp_ = true;
    queued_ = false;
    return ConnectionError(pq_, get());
}

Status Connection::Drop() {
    while (!sent_.empty()) {
        auto dropped = Take();
        if (!dropped && Lost()) {
            sent_.clear();
            return dropped.error();
        }
    }
    return {};
}

// Waits a bounded time for every result of one statement sent and keeps the first failure or
// the last result. A server that does not answer in time (frozen, or cut off without a word)
// costs the connection: what it still owes could not be told from a later answer. In a
// pipeline a statement prepared on the way answers twice, each answer followed by an empty
// result, and the last statement of the exchange is followed by its end (the pipeline's sync).
Outcome<PgResult> Connection::Await(const Sent& sent) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kPgAnswerSeconds);
    PgResult kept(nullptr, ResultClearer{&pq_});
    bool failed = false;
    bool ended = false;
    bool afterEmpty = false;
    int answers = 0;
    const int expected = sent.preparing != nullptr ? 2 : 1;
    for (;;) {
        // A result can be ready while the server still owes the end of the exchange, which
        // comes after an implicit commit: each result is waited for under the same bound.
        if (auto ready = WaitForInput(deadline); !ready) {
            return ready.error();
        }
        PGresult* next = pq_.PQgetResult(get());
        if (next == nullptr) {
            if (!sent.pipelined || (!sent.ends && answers >= expected)) {
                ended = true;
                break;
            }
            // Two empty results in a row in a pipeline: nothing more comes (a broken connection).
            if (afterEmpty || pq_.PQstatus(get()) == CONNECTION_BAD) {
                break;
            }
            afterEmpty = true;
            continue;
        }
        afterEmpty = false;
        PgResult result(next, ResultClearer{&pq_});
        const auto status = pq_.PQresultStatus(next);
        if (status == PGRES_PIPELINE_SYNC) {
            ended = sent.ends;
            break;
        }
        if (++answers == 1 && sent.preparing != nullptr && status == PGRES_COMMAND_OK) {
            // Prepared statements outlive a failed transaction: this one is there from now on.
            prepared_.push_back(sent.preparing);
        }
        if (status == PGRES_PIPELINE_ABORTED) {
            continue;
        }
        if (!failed) {
            failed = status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK;
            kept = std::move(result);
        }
    }
    if (sent.pipelined) {
        if (!ended) {
            gaveUp_ = true;
        } else if (sent_.empty() && !queued_ && pq_.PQexitPipelineMode(get()) == 0) {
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
Status Connection::WaitForInput(std::chrono::steady_clock::time_point deadline) {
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

Outcome<std::unique_ptr<Connection>> Connect(const std::string& connectionInfo,
                                             const std::filesystem::path& passwordFile) {
    const auto& loaded = TheLibPq();
    if (!loaded) {
        return loaded.error();
    }
    const LibPq& pq = loaded.value();
    // Read anew for each connection, so that no copy is kept between them.
    std::string password;
    const WipeOnExit wipe(password);
    if (!passwordFile.empty()) {
        if (Status read = ReadServerPassword(passwordFile, password); !read) {
            return read.error();
        }
    }
    const auto options = ConnectionOptions(pq, connectionInfo);
    ConnectParameters parameters = ParametersOf(options, password);
    PgConnection raw(pq.PQconnectdbParams(parameters.keywords.data(), parameters.values.data(), 1),
                     ConnectionCloser{&pq});
    parameters = {};
    Wipe(password);
    if (raw == nullptr || pq.PQstatus(raw.get()) != CONNECTION_OK) {
        return ConnectionError(pq, raw.get());
    }
    auto connection = std::make_unique<Connection>(pq, std::move(raw));
    // A write blocked by another workstation waits a bounded time, then fails; a commit is
    // on the server's disk before the confirmation. No statement_timeout: it would also end
    // a commit's wait for a synchronous standby and confirm a change the standby lacks. The
    // session's start comes in the same round trip, for ending it should its answer be lost.
    const std::string settings = "SET lock_timeout = " + std::to_string(kLockWaitMilliseconds) +
                                 "; SET synchronous_commit = on; SELECT " + std::string(kSessionStarted) + ", " +
                                 kServerStarted + " FROM pg_stat_activity WHERE pid = pg_backend_pid()";
    auto session = connection->Query(settings.c_str());
    if (!session) {
        return session.error();
    }
    connection->session_.pid = pq.PQbackendPID(connection->get());
    if (pq.PQntuples(session.value().get()) == 1) {
        connection->session_.started = std::stoll(pq.PQgetvalue(session.value().get(), 0, 0));
        connection->session_.serverStarted = std::stoll(pq.PQgetvalue(session.value().get(), 0, 1));
    }
    return connection;
}

} // namespace tallowick::pg
