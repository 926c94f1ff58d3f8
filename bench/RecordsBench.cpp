// ReadUser and WriteUser against their limits: one prepared, indexed SQLite lookup of the same
// row, and one raw INSERT committed with the same journal and sync settings.
#include "bench/BenchSupport.h"
#include "records/CryptText.h"
#include "records/DateTimeText.h"
#include "records/NewPasswordText.h"
#include "records/PasswordText.h"
#include "records/UserRecords.h"
#include "store/UserTableSchema.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

using namespace tallowick;
using bench::OpenedModule;

using bench::kSampleSize;
using bench::SampleIDs;

// Measures ReadUser and WriteUser side by side with bare SQLite statements on the same kind of
// user file. The product benchmarks drive an opened module, while the limit benchmarks go through
// Connection, which also checks query plans, settings and stored counts. Write benchmarks work on
// a fresh copy, so the source file stays as it was and the NEWUSER numbering can begin at 0 on
// each run. A benchmark that finds a wrong result reports it with SkipWithError instead of giving
// a figure. The main function reads the arguments, registers a product and limit pair per size,
// and then runs them.
struct Connection {
    explicit Connection(const std::filesystem::path& file) {
        sqlite3* raw = nullptr;
        if (sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
            // SQLite can hand back a handle even when opening fails, so it is closed here before
            // the throw; closing a null handle does nothing.
            sqlite3_close(raw);
            throw std::runtime_error("cannot open " + file.string());
        }
        db.reset(raw);
    }
    sqlite3_stmt* Prepare(const std::string& sql) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db.get()));
        }
        // The connection owns the statement from here on, so callers use the returned pointer
        // without finalizing it and only while the Connection lives.
        statements.emplace_back(statement);
        return statement;
    }
    // The last column of every row of a query, each followed by ";". The statement is gone
    // when this returns, so it holds no lock through the measured loop.
    std::string Column(const std::string& sql) {
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db.get(), sql.c_str(), -1, &raw, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(db.get()));
        }
        const StatementHandle statement(raw);
        std::string result;
        while (sqlite3_step(raw) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, sqlite3_column_count(raw) - 1));
            result += text != nullptr ? text : "";
            result += ";";
        }
        return result;
    }

    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db{nullptr, &sqlite3_close};
    // Declared after db so that it is destroyed first: sqlite3_close refuses to close a connection
    // that still has unfinalized statements.
    std::vector<StatementHandle> statements;
};

void ReadUserProduct(benchmark::State& state, const std::filesystem::path& file) {
    OpenedModule opened(file);
    const auto ids = SampleIDs(file);
    size_t next = 0;
    bool allFound = true;
    for (auto _ : state) {
        // The mask steps through the sample and wraps to the start without a division. It works as
        // a remainder only while kSampleSize is a power of two: with 8, position 9 becomes 1.
        opened.module.CurrentUserID = ids[next++ & (kSampleSize - 1)];
        allFound &= ReadUser(opened.module, true, opened.module.CurrentUserID).found();
    }
    if (!allFound || opened.windowing.boxes != 0) {
        state.SkipWithError("ReadUser did not find every ID without a box");
    }
}

void ReadUserLimit(benchmark::State& state, const std::filesystem::path& file) {
    Connection connection(file);
    const std::string lookup =
        std::string("SELECT UserName, Password FROM Passwords WHERE ") + kFoldedIDColumn + " = ?1 LIMIT 1";
    // The plan is checked before timing, because a full table scan would return the same row but
    // would be no limit to compare with.
    if (connection.Column("EXPLAIN QUERY PLAN " + lookup).find("USING INDEX") == std::string::npos) {
        state.SkipWithError("the limit's lookup does not use the index");
        return;
    }
    sqlite3_stmt* statement = connection.Prepare(lookup);
    const auto ids = SampleIDs(file);
    size_t next = 0;
    bool allFound = true;
    for (auto _ : state) {
        const Text& id = ids[next++ & (kSampleSize - 1)];
        // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text. That holds here
        // because id refers into ids, which outlives the step.
        sqlite3_bind_text(statement, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        allFound &= sqlite3_step(statement) == SQLITE_ROW;
        benchmark::DoNotOptimize(sqlite3_column_text(statement, 0));
        benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
        // A stepped statement must be reset before it can be bound again; the reset also ends its
        // read of the file.
        sqlite3_reset(statement);
    }
    if (!allFound) {
        state.SkipWithError("the lookup missed an ID");
    }
}

std::filesystem::path FreshCopy(const std::filesystem::path& source, const std::filesystem::path& folder,
                                const char* name) {
    std::filesystem::create_directories(folder);
    const auto copy = folder / name;
    std::filesystem::remove(copy);
    // A rollback journal left beside the old copy would be taken by SQLite as belonging to the new
    // one and could be rolled back into it.
    std::filesystem::remove(copy.string() + "-journal");
    std::filesystem::copy_file(source, copy);
    return copy;
}

const Text kNewName = "BENCHMARK NEW USER";

void WriteUserProduct(benchmark::State& state, const std::filesystem::path& source, const std::filesystem::path& work) {
    // The library may call this function several times while it settles the iteration count, so
    // each call starts from a new copy without the NEWUSER rows.
    const auto copy = FreshCopy(source, work, "writeuser-product.mdb");
    OpenedModule opened(copy);
    const Text plain = NewPasswordText("NEWPASS1", "2");
    Connection check(copy);
    long added = 0;
    for (auto _ : state) {
        // Each call gets its own copy of the prepared text, so nothing WriteUser does to it can
        // carry over to the next round.
        Text recordText = plain;
        WriteUser(opened.module, true, "NEWUSER" + std::to_string(added++), kNewName, recordText);
    }
    // Every call showed its success box and nothing else; every record is in the file.
    const auto stored = check.Column("SELECT count(*) FROM Passwords WHERE UserID LIKE 'NEWUSER%'");
    // After 3 iterations this expects 3 boxes, no beeps and the text "3;" from the count.
    if (opened.windowing.boxes != added || opened.windowing.beeps != 0 || stored != std::to_string(added) + ";") {
        state.SkipWithError("WriteUser did not store every user");
    }
}

void WriteUserLimit(benchmark::State& state, const std::filesystem::path& source, const std::filesystem::path& work) {
    Connection connection(FreshCopy(source, work, "writeuser-limit.mdb"));
    // The product's settings: rollback journal, every commit synced.
    connection.Column("PRAGMA journal_mode = DELETE");
    connection.Column("PRAGMA synchronous = EXTRA");
    if (connection.Column("PRAGMA synchronous") != "3;" || connection.Column("PRAGMA journal_mode") != "delete;") {
        state.SkipWithError("the limit's connection has other settings");
        return;
    }
    sqlite3_stmt* insert = connection.Prepare("INSERT INTO Passwords(UserID, UserName, Password) VALUES(?1, ?2, ?3)");
    // Enciphered once before the loop, so the limit's figure holds only the INSERT and its commit.
    const Text cipher = CryptText(CryptMode::Encipher, kDefaultKeyPhrase, NewPasswordText("NEWPASS1", "2")).value();
    long added = 0;
    bool allDone = true;
    for (auto _ : state) {
        const std::string id = "NEWUSER" + std::to_string(added++);
        // The bound pointer refers to this iteration's id. It is bound anew before the next step,
        // so the statement never runs with the text of an earlier round.
        sqlite3_bind_text(insert, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, kNewName.data(), static_cast<int>(kNewName.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, cipher.data(), static_cast<int>(cipher.size()), SQLITE_STATIC);
        // No transaction is open, so each INSERT commits by itself inside this step, and the sync
        // is part of the measured time.
        allDone &= sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
    }
    if (!allDone) {
        state.SkipWithError("an INSERT failed");
    }
}

} // namespace

int main(int argc, char** argv) {
    // Initialize takes the library's own flags out of argv, which leaves the program's arguments
    // for bench::Argument below.
    benchmark::Initialize(&argc, argv);
    const std::filesystem::path files = bench::Argument(argc, argv, "files", "userfiles");
    const std::filesystem::path work = bench::Argument(argc, argv, "work", "work");
    const long writeSize = std::stol(bench::Argument(argc, argv, "write-size", "100000"));
    for (long size : bench::Sizes(bench::Argument(argc, argv, "read-sizes", "10,100000,1000000"))) {
        const auto file = bench::UserFileFor(files, size);
        // The size becomes part of the name, as in readuser/product/10, so product and limit can
        // be matched by their last part.
        benchmark::RegisterBenchmark(("readuser/product/" + std::to_string(size)).c_str(), ReadUserProduct, file);
        benchmark::RegisterBenchmark(("readuser/limit/" + std::to_string(size)).c_str(), ReadUserLimit, file);
    }
    const auto writeFile = bench::UserFileFor(files, writeSize);
    // Write figures are shown in microseconds; the read benchmarks keep the library's default of
    // nanoseconds.
    benchmark::RegisterBenchmark("writeuser/product", WriteUserProduct, writeFile, work)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("writeuser/limit", WriteUserLimit, writeFile, work)->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
