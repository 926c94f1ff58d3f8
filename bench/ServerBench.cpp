// The server store's figures beside their limits, on the private PostgreSQL server bench/run
// starts: ReadUser at each size against one prepared SELECT, WriteUser rewriting a user against
// one prepared UPDATE (in turns), the List Users dialog against one SELECT and a bulk fill, and the round
// trips of one ReadUser counted through a relay. With --hold-us=N every connection, the
// limits' too, goes through a relay that holds each packet N µs, as a network would.
#include "bench/BenchSupport.h"
#include "bench/ListTiming.h"
#include "records/CryptText.h"
#include "records/DateTimeText.h"
#include "records/NewPasswordText.h"
#include "records/PasswordText.h"
#include "records/UserRecords.h"
#include "store/PgStore.h"
#include "store/StoreRules.h"
#include "store/UserTableSchema.h"
#include "support/PacketRelay.h"
#include "text/CodePage.h"
#include "ui/MainForm.h"
#include "ui/frmListUsers.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

using namespace tallowick;
using testing::PacketRelay;

// Compares the program's server store with bare libpq statements on tables that hold the same
// users. Each size has its own schema, filled by Load from the generated SQLite file, and
// connections choose it through their search path. The main function sets g_server first, loads
// the tables, and only then may create g_relay, so loading is never slowed by held packets.
// ConnectionFor reads both globals, so they must be set before any benchmark runs. The round-trip
// benchmarks leave g_relay aside and count through a relay of their own.
std::string g_server;                 // the server's connection string
std::unique_ptr<PacketRelay> g_relay; // every connection goes through it when packets are held

// A size of 100000 gives the schema bench100000, so tables of several sizes can stand side by side
// on one server.
std::string SchemaFor(long size) {
    return "bench" + std::to_string(size);
}

// A connection string to the table of that size, through the relay when there is one.
std::string ConnectionFor(long size) {
    // The search path is set as a start option of the session, so the unqualified table name
    // Passwords finds the table of this size in every later statement.
    const std::string connection = g_server + " options='-csearch_path=" + SchemaFor(size) + "'";
    return g_relay ? g_relay->Through(connection) : connection;
}

// Owns one libpq connection. PQconnectdb returns an object even when connecting fails, so the
// error text can still be read from it; the member is already built by then, and its deleter runs
// PQfinish when the constructor throws.
struct Server {
    explicit Server(const std::string& connection) : connection(PQconnectdb(connection.c_str()), &PQfinish) {
        if (PQstatus(this->connection.get()) != CONNECTION_OK) {
            throw std::runtime_error(PQerrorMessage(this->connection.get()));
        }
    }
    void Run(const std::string& sql) {
        const std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), sql.c_str()), &PQclear);
        const auto status = PQresultStatus(result.get());
        // PGRES_COPY_IN counts as success because Load starts its COPY through this method; the
        // connection then waits for data rather than for another command. A null result has the
        // status of a fatal error and so throws too.
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && status != PGRES_COPY_IN) {
            throw std::runtime_error(sql + ": " + PQerrorMessage(connection.get()));
        }
    }
    PGconn* get() const { return connection.get(); }

    std::unique_ptr<PGconn, decltype(&PQfinish)> connection;
};

// Escapes one value for COPY's text format, where a tab ends a field, a newline ends a row and a
// backslash starts an escape. A value of a, tab, b is sent as a, backslash, t, b, and so stays one
// field. A null column becomes an empty string, not a database null.
std::string CopyField(const unsigned char* text) {
    std::string field;
    for (const unsigned char* c = text; c != nullptr && *c != '\0'; ++c) {
        switch (*c) {
        case '\\':
            field += "\\\\";
            break;
        case '\t':
            field += "\\t";
            break;
        case '\n':
            field += "\\n";
            break;
        case '\r':
            field += "\\r";
            break;
        default:
            field += static_cast<char>(*c);
        }
    }
    return field;
}

// The server's table of that size: the program's schema (lookup index and record counter),
// holding the users of the generated file in its order, loaded with one COPY.
void Load(const std::filesystem::path& files, long size) {
    Server admin(g_server);
    // Both statements go in one call, which the server runs as a single transaction. CASCADE takes
    // the tables of an earlier load along with the schema.
    admin.Run("DROP SCHEMA IF EXISTS " + SchemaFor(size) + " CASCADE; CREATE SCHEMA " + SchemaFor(size));
    // Built here rather than by ConnectionFor, so the load always talks to the server directly.
    const std::string connection = g_server + " options='-csearch_path=" + SchemaFor(size) + "'";
    if (const Status created = CreatePgUserTable(connection); !created) {
        throw std::runtime_error(created.error().description);
    }
    sqlite3* raw = nullptr;
    const auto file = bench::UserFileFor(files, size);
    sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    sqlite3_stmt* rows = nullptr;
    if (sqlite3_prepare_v2(db.get(), "SELECT UserID, UserName, Password FROM Passwords ORDER BY rowid", -1, &rows,
                           nullptr) != SQLITE_OK) {
        throw std::runtime_error("cannot read " + file.string());
    }
    // Declared after db, so the statement is released before the database is closed.
    const StatementHandle statement(rows);
    Server load(connection);
    // From here until the copy has ended, this connection accepts only copy data, so no other
    // command may be sent on it.
    load.Run("COPY Passwords(UserID, UserName, Password) FROM STDIN");
    std::string buffer;
    while (sqlite3_step(rows) == SQLITE_ROW) {
        // One row is three escaped fields parted by tabs and ended by a newline, in the column
        // order named in the COPY command.
        buffer += CopyField(sqlite3_column_text(rows, 0)) + '\t' + CopyField(sqlite3_column_text(rows, 1)) + '\t' +
                  CopyField(sqlite3_column_text(rows, 2)) + '\n';
        // Rows are sent in pieces of a little over 1 MiB (1048576 bytes), which keeps memory use
        // level for large tables and the length well within an int.
        if (buffer.size() > (1 << 20)) {
            PQputCopyData(load.get(), buffer.data(), static_cast<int>(buffer.size()));
            buffer.clear();
        }
    }
    // Sends the rows left since the last full piece; a table smaller than one piece goes out
    // entirely here.
    PQputCopyData(load.get(), buffer.data(), static_cast<int>(buffer.size()));
    // The null message ends the copy normally; a text here would make the server abort it. Whether
    // the rows were accepted is known only from the result fetched next.
    PQputCopyEnd(load.get(), nullptr);
    const std::unique_ptr<PGresult, decltype(&PQclear)> done(PQgetResult(load.get()), &PQclear);
    if (PQresultStatus(done.get()) != PGRES_COMMAND_OK) {
        throw std::runtime_error(std::string("COPY failed: ") + PQerrorMessage(load.get()));
    }
    // libpq treats a command as finished only once PQgetResult returns null, so the remaining
    // results are drained before the next command.
    while (PGresult* more = PQgetResult(load.get())) {
        PQclear(more);
    }
    // Gives the planner fresh statistics for the newly filled table. VACUUM cannot run inside a
    // transaction block, so it is sent as a command of its own.
    load.Run("VACUUM ANALYZE Passwords");
    // The load's writes reach the disk now, not during the figures.
    load.Run("CHECKPOINT");
}

// A module whose record set is open on the server's table of that size.
struct ServerModule {
    explicit ServerModule(long size) : module(windowing, Settings{}, ".") {
        auto records = OpenPgDynaset(ConnectionFor(size));
        if (!records) {
            throw std::runtime_error(records.error().description);
        }
        module.UserRecords = std::move(records).value();
    }
    // Must stay declared before module: members are built in this order, and the module's
    // constructor is given windowing.
    bench::QuietWindowing windowing;
    AccessModule module;
};

// The row of the ID $1, found by the program's folded-ID index.
const std::string kOfID = "WHERE " + FoldedExpression("(UserID COLLATE \"C\")") + " = $1";

// The limits' lookup: the name and password of one ID, by the folded-ID index.
void PrepareLookup(Server& server) {
    // The query compares the folded column with $1 as it comes, so callers must pass an ID that is
    // already upper case and in UTF-8.
    const std::string sql = "SELECT UserName, Password FROM Passwords " + kOfID + " LIMIT 1";
    // With no parameter types given, the server works out the type of $1 itself. The name belongs
    // to this session, so each new Server that uses the lookup has to prepare it again.
    PQclear(PQprepare(server.get(), "lookup", sql.c_str(), 1, nullptr));
}

void ReadUserProduct(benchmark::State& state, const std::filesystem::path& file, long size) {
    ServerModule opened(size);
    const auto ids = bench::SampleIDs(file);
    size_t next = 0;
    bool allFound = true;
    for (auto _ : state) {
        // The masked counter walks through the sample and starts over at its end, which needs
        // kSampleSize to be a power of two.
        opened.module.CurrentUserID = codepage::UCase(ids[next++ & (bench::kSampleSize - 1)]);
        allFound &= ReadUser(opened.module, true, opened.module.CurrentUserID).found();
    }
    // Checked after the loop, so one missed ID or one message box rejects the whole run without
    // adding work to each iteration.
    if (!allFound || opened.windowing.boxes != 0) {
        state.SkipWithError("ReadUser did not find every ID without a box");
    }
}

void ReadUserLimit(benchmark::State& state, const std::filesystem::path& file, long size) {
    Server server(ConnectionFor(size));
    PrepareLookup(server);
    const auto ids = bench::SampleIDs(file);
    size_t next = 0;
    bool allFound = true;
    for (auto _ : state) {
        // Kept in a named string because values holds only a pointer into it, which must stay
        // valid until the call returns.
        const std::string id = codepage::ToUtf8(codepage::UCase(ids[next++ & (bench::kSampleSize - 1)]));
        const char* values[] = {id.c_str()};
        PGresult* result = PQexecPrepared(server.get(), "lookup", 1, values, nullptr, nullptr, 0);
        // A failed statement has no rows, so this one check catches an error as well as an unknown
        // ID.
        allFound &= PQntuples(result) == 1;
        benchmark::DoNotOptimize(PQgetvalue(result, 0, 1));
        // Each execution returns a result that the caller owns; without this, memory would grow
        // with every iteration.
        PQclear(result);
    }
    if (!allFound) {
        state.SkipWithError("the lookup missed an ID");
    }
}

const Text kName = "BENCHMARK REWRITTEN";

// The IDs a write benchmark rewrites: never the administrator, whom the list figures log in.
std::vector<Text> WrittenIDs(const std::filesystem::path& file) {
    auto ids = bench::SampleIDs(file);
    for (Text& id : ids) {
        if (codepage::UCase(id) == bench::kAdminID) {
            // The administrator's place is taken by the next ID in the sample, and the last place
            // wraps to the first: in a sample of 8, position 3 takes the ID at 4 and position 7
            // the one at 0. The list keeps its length, so the masked counter still fits it.
            id = ids[(&id - ids.data() + 1) % ids.size()];
        }
    }
    return ids;
}

// WriteUser and its limit take turns, each timed on its own: a commit waits for the disk,
// which other work on a shared machine slows by turns, so both see the same disk.
void WriteUserPaired(benchmark::State& state, const std::filesystem::path& file, long size) {
    using Clock = std::chrono::steady_clock;
    ServerModule opened(size);
    Server server(ConnectionFor(size));
    // Makes the UPDATE's commit wait until its log record is flushed, so the limit includes the
    // disk wait too.
    server.Run("SET synchronous_commit = on");
    // The ID is $1 because kOfID is written that way; the cipher is $2 and the name $3. The values
    // array in the loop must keep that order.
    PQclear(PQprepare(server.get(), "rewrite", ("UPDATE Passwords SET UserName = $3, Password = $2 " + kOfID).c_str(),
                      3, nullptr));
    const auto ids = WrittenIDs(file);
    const Text plain = NewPasswordText("CHANGED1", "2");
    // Prepared outside the loop, so the limit's time does not include enciphering or conversion.
    const std::string cipher = codepage::ToUtf8(CryptText(CryptMode::Encipher, kDefaultKeyPhrase, plain).value());
    const std::string name = codepage::ToUtf8(kName);
    size_t next = 0;
    long writes = 0;
    bool allDone = true;
    Clock::duration product{};
    Clock::duration limit{};
    for (auto _ : state) {
        // Each iteration uses two places of the sample, one per side: the first round takes 0 for
        // WriteUser and 1 for the limit, the second 2 and 3.
        const Text& id = ids[next++ & (bench::kSampleSize - 1)];
        Text recordText = plain;
        const auto started = Clock::now();
        WriteUser(opened.module, false, codepage::UCase(id), kName, recordText);
        const auto written = Clock::now();
        // Converted before limitStarted is taken, so the limit's time covers the server call
        // alone.
        const std::string other = codepage::ToUtf8(codepage::UCase(ids[next++ & (bench::kSampleSize - 1)]));
        const char* values[] = {other.c_str(), cipher.c_str(), name.c_str()};
        const auto limitStarted = Clock::now();
        PGresult* result = PQexecPrepared(server.get(), "rewrite", 3, values, nullptr, nullptr, 0);
        const auto limitDone = Clock::now();
        // PQcmdTuples gives the number of changed rows as text, and an empty text after an error,
        // so only an UPDATE that hit exactly one row passes.
        allDone &= std::string(PQcmdTuples(result)) == "1";
        PQclear(result);
        product += written - started;
        limit += limitDone - limitStarted;
        ++writes;
    }
    // Gives the mean in nanoseconds: 3 writes that took 6000000 ns together give 2000000. The
    // lower bound of 1 avoids dividing by zero when no iteration ran.
    const auto perWrite = [&](Clock::duration total) {
        return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(total).count()) /
               static_cast<double>(std::max(writes, 1L));
    };
    // The benchmark's own time spans both turns and the work between them, so the two counters are
    // the figures to compare.
    state.counters["product_ns"] = perWrite(product);
    state.counters["limit_ns"] = perWrite(limit);
    // One success box per write, and nothing else.
    if (opened.windowing.boxes != writes || opened.windowing.beeps != 0 || !allDone) {
        state.SkipWithError("a write did not confirm");
    }
}

void ListUsersProduct(benchmark::State& state, long size) {
    ServerModule opened(size);
    opened.module.CurrentUserID = bench::kAdminID;
    // Logs the administrator in before any timing, through the same ReadUser that the lookup
    // benchmarks measure.
    if (!ReadUser(opened.module, true, opened.module.CurrentUserID)) {
        state.SkipWithError("the administrator cannot log in");
        return;
    }
    MainForm main(opened.module);
    main.show();
    for (auto _ : state) {
        // A new dialog is built, shown and destroyed for each iteration, so no list is reused. The
        // shown pointer is set before ShowModal, so the timing helper already knows the dialog
        // when it appears.
        state.SetIterationTime(bench::TimeUntilPainted([&](QDialog*& shown) {
            frmListUsers form(opened.module, &main);
            shown = &form;
            form.ShowModal();
        }));
    }
    if (opened.windowing.boxes != 0) {
        state.SkipWithError("the dialog showed a box");
    }
}

void ListUsersLimit(benchmark::State& state, long size) {
    Server server(ConnectionFor(size));
    const auto everyUser = [&] {
        return std::unique_ptr<PGresult, decltype(&PQclear)>(
            PQexec(server.get(), "SELECT UserID, UserName FROM Passwords"), &PQclear);
    };
    // The rows are fetched, joined as "ID, name" and sorted once before the loop, so none of that
    // work counts towards the limit.
    QStringList presorted;
    {
        const auto result = everyUser();
        for (int row = 0; row < PQntuples(result.get()); ++row) {
            presorted.append(QString::fromUtf8(PQgetvalue(result.get(), row, 0)) + QStringLiteral(", ") +
                             QString::fromUtf8(PQgetvalue(result.get(), row, 1)));
        }
    }
    std::sort(presorted.begin(), presorted.end());
    QMainWindow main;
    main.show();
    long rows = 0;
    for (auto _ : state) {
        // Each iteration runs the SELECT again and reads every value, so the limit pays for
        // fetching the data even though the list is given the presorted texts.
        state.SetIterationTime(bench::TimeListLimit(main, presorted, [&] {
            const auto result = everyUser();
            rows = PQntuples(result.get());
            for (int row = 0; row < rows; ++row) {
                benchmark::DoNotOptimize(PQgetvalue(result.get(), row, 0));
                benchmark::DoNotOptimize(PQgetvalue(result.get(), row, 1));
            }
        }));
    }
    // The test for zero is needed as well: a failed query gives no rows both before and inside the
    // loop, and the two counts would then agree.
    if (rows != presorted.size() || rows == 0) {
        state.SkipWithError("the statement did not read every row");
    }
}

// Round trips, counted by a relay of its own: the second of two calls, so that the statements
// a record set prepares when first used are not counted.
void RoundTripsProduct(benchmark::State& state, long size) {
    // Holds packets for 0 µs, since this relay is there to count; it is given a bound of 120
    // seconds.
    PacketRelay counter(g_server, std::chrono::microseconds(0), std::chrono::seconds(120));
    bench::QuietWindowing windowing;
    AccessModule module(windowing, Settings{}, ".");
    auto records = OpenPgDynaset(counter.Through(g_server + " options='-csearch_path=" + SchemaFor(size) + "'"));
    if (!records) {
        state.SkipWithError(records.error().description.c_str());
        return;
    }
    module.UserRecords = std::move(records).value();
    long trips = 0;
    for (auto _ : state) {
        module.CurrentUserID = bench::kAdminID;
        ReadUser(module, true, module.CurrentUserID);
        // Drops what the first call and the opening of the record set cost, so only the second
        // ReadUser is counted.
        counter.ResetRoundTrips();
        module.CurrentUserID = bench::kAdminID;
        ReadUser(module, true, module.CurrentUserID);
        trips = counter.RoundTrips();
    }
    state.counters["round_trips"] = static_cast<double>(trips);
    if (windowing.boxes != 0) {
        state.SkipWithError("ReadUser showed a box");
    }
}

void RoundTripsLimit(benchmark::State& state, long size) {
    PacketRelay counter(g_server, std::chrono::microseconds(0), std::chrono::seconds(120));
    Server server(counter.Through(g_server + " options='-csearch_path=" + SchemaFor(size) + "'"));
    // Prepared before the counter is reset, so the limit counts just the execution of the lookup.
    PrepareLookup(server);
    long trips = 0;
    for (auto _ : state) {
        counter.ResetRoundTrips();
        const char* values[] = {bench::kAdminID};
        PQclear(PQexecPrepared(server.get(), "lookup", 1, values, nullptr, nullptr, 0));
        trips = counter.RoundTrips();
    }
    state.counters["round_trips"] = static_cast<double>(trips);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // QApplication and the benchmark library each take their own flags out of the arguments first;
    // the program's options are read from what is left.
    benchmark::Initialize(&argc, argv);
    g_server = bench::Argument(argc, argv, "server", "");
    const std::filesystem::path files = bench::Argument(argc, argv, "files", "userfiles");
    const long big = std::stol(bench::Argument(argc, argv, "big", "100000"));
    const auto sizes = bench::Sizes(bench::Argument(argc, argv, "read-sizes", std::to_string(big)));
    const long holdMicros = std::stol(bench::Argument(argc, argv, "hold-us", "0"));
    // With --load=no the schemas already on the server are used as they are, which saves the load
    // on repeated runs.
    const bool load = bench::Argument(argc, argv, "load", "yes") == "yes";
    if (g_server.empty()) {
        std::fprintf(stderr, "usage: %s --server=CONNECTION --files=DIR [--big=N] [--read-sizes=N,...]\n", argv[0]);
        return 2;
    }
    try {
        if (load) {
            // Only the read sizes are loaded. The write, list and round-trip benchmarks use the
            // table of size big, so it must be among them, as it is by default, or be on the
            // server already.
            for (long size : sizes) {
                Load(files, size);
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "cannot load the server: %s\n", error.what());
        return 1;
    }
    if (holdMicros > 0) {
        // Bounded, so a benchmark that hangs cannot keep it running.
        g_relay =
            std::make_unique<PacketRelay>(g_server, std::chrono::microseconds(holdMicros), std::chrono::minutes(10));
        if (!g_relay->ok()) {
            std::fprintf(stderr, "cannot start the relay\n");
            return 1;
        }
    }
    for (long size : sizes) {
        const auto file = bench::UserFileFor(files, size);
        benchmark::RegisterBenchmark(("server_readuser/product/" + std::to_string(size)).c_str(), ReadUserProduct, file,
                                     size);
        benchmark::RegisterBenchmark(("server_readuser/limit/" + std::to_string(size)).c_str(), ReadUserLimit, file,
                                     size);
    }
    const auto bigFile = bench::UserFileFor(files, big);
    benchmark::RegisterBenchmark("server_writeuser/paired", WriteUserPaired, bigFile, big)
        ->Unit(benchmark::kMicrosecond);
    // SetIterationTime takes effect only with UseManualTime. The time reported is then the one
    // measured up to the painted list, without closing the dialog.
    benchmark::RegisterBenchmark(("server_listusers/product/" + std::to_string(big)).c_str(), ListUsersProduct, big)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("server_listusers/limit/" + std::to_string(big)).c_str(), ListUsersLimit, big)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    // Round trips are counted only when no packets are held; their relays connect straight to
    // g_server, so a hold would not reach them.
    if (holdMicros == 0) {
        // One iteration is enough, because the result is a count and not a time that needs
        // averaging.
        benchmark::RegisterBenchmark("server_roundtrips/product", RoundTripsProduct, big)->Iterations(1);
        benchmark::RegisterBenchmark("server_roundtrips/limit", RoundTripsLimit, big)->Iterations(1);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
