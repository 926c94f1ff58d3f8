// What a lookup and a write cost on each store: ReadUser of an existing ID and WriteUser
// rewriting one user, on the SQLite file and on a PostgreSQL server, each with 10,000 users.
#include "BenchSupport.h"

#include "records/CryptText.h"
#include "records/DateTimeText.h"
#include "records/NewPasswordText.h"
#include "records/PasswordText.h"
#include "records/UserRecords.h"
#include "store/PgStore.h"
#include "store/RecordSet.h"

#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <cstdlib>
#include <random>

namespace tallowick::bench {
namespace {

// Times single-record lookups and rewrites through the AccessModule procedures, with the store
// chosen by the benchmark argument. The program's entry point creates and fills the stores first,
// since OpenFor only opens what is already there. g_file and g_server carry the store locations
// from there to Open, which gives each benchmark run its own record set. Both benchmarks count
// message boxes through QuietWindowing and check the count after the timed loop, so a run whose
// procedures reported something unexpected is marked as an error.
constexpr int kUsers = 10000;
std::string g_server; // libpq connection to a scratch schema; empty: server not measured
std::filesystem::path g_file;

Text IDOf(int n) {
    return "USER" + std::to_string(n);
}

// Writes every row in one transaction and aborts the process on any failure, so nothing is
// measured on a partly filled table.
void Fill(RecordSet& records) {
    TransactionGuard transaction(records);
    if (!transaction.Begin()) {
        std::abort();
    }
    QuietWindowing quiet;
    AccessModule module(quiet, Settings{}, ".");
    for (int n = 0; n < kUsers; ++n) {
        // The passwords repeat after 97 users: user 100 gets SECRET3, since 100 % 97 is 3.
        Text text = NewPasswordText("SECRET" + std::to_string(n % 97), "2");
        auto cipher = CryptText(CryptMode::Encipher, module.settings.KeyPhrase, text);
        if (!records.AddNew() || !records.SetValue("UserID", IDOf(n)) || !records.SetValue("UserName", "NAME") ||
            !records.SetValue("Password", cipher.value()) || !records.Update()) {
            std::abort();
        }
    }
    if (!transaction.Commit()) {
        std::abort();
    }
}

std::unique_ptr<RecordSet> Open(bool server) {
    if (server) {
        auto records = OpenPgDynaset(g_server);
        return records ? std::move(records).value() : nullptr;
    }
    auto database = OpenDatabase(g_file);
    // A database that did not open becomes an empty Error here, so the one check below covers both
    // failures and returns null.
    auto records =
        database ? CreateDynaset(database.value(), "Passwords") : Outcome<std::unique_ptr<RecordSet>>(Error{});
    return records ? std::move(records).value() : nullptr;
}

// A module on the store the benchmark's argument names; false when that store is not there.
bool OpenFor(benchmark::State& state, AccessModule& module) {
    const bool server = state.range(0) == 1;
    if (server && g_server.empty()) {
        state.SkipWithError("no server: run bench/store-cost");
        return false;
    }
    // The store is opened before the caller's timed loop, so connecting is not part of the
    // measured cost.
    module.UserRecords = Open(server);
    return true;
}

void Lookup(benchmark::State& state) {
    QuietWindowing quiet;
    AccessModule module(quiet, Settings{}, ".");
    if (!OpenFor(state, module)) {
        return;
    }
    // A fixed seed repeats the same sequence of IDs in each run, so both stores are asked for the
    // same users.
    std::mt19937 random(7);
    for (auto _ : state) {
        module.CurrentUserID = IDOf(static_cast<int>(random() % kUsers));
        benchmark::DoNotOptimize(ReadUser(module, true, module.CurrentUserID).found());
    }
    if (quiet.boxes != 0) {
        state.SkipWithError("a lookup showed a box");
    }
}

void Write(benchmark::State& state) {
    QuietWindowing quiet;
    AccessModule module(quiet, Settings{}, ".");
    if (!OpenFor(state, module)) {
        return;
    }
    std::mt19937 random(11);
    for (auto _ : state) {
        // Built anew in each pass, so its small cost is part of the measured time.
        Text record = NewPasswordText("CHANGED1", "2");
        WriteUser(module, false, IDOf(static_cast<int>(random() % kUsers)), "NAME", record);
    }
    // One success box per write, and nothing else.
    if (quiet.boxes != static_cast<int>(state.iterations())) {
        state.SkipWithError("a write did not confirm");
    }
}

// Argument 0 is the SQLite file and 1 the server, reported as Lookup/server:0 and Lookup/server:1.
BENCHMARK(Lookup)->Arg(0)->Arg(1)->ArgName("server")->Unit(benchmark::kMicrosecond);
BENCHMARK(Write)->Arg(0)->Arg(1)->ArgName("server")->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tallowick::bench

int main(int argc, char** argv) {
    using namespace tallowick;
    using namespace tallowick::bench;
    const std::string work = Argument(argc, argv, "work", "/tmp/tallowick-store-cost");
    // Deletes the whole work folder, so the argument must name one whose contents can go.
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);
    g_file = std::filesystem::path(work) / "password.mdb";
    if (!CreateUserFile(g_file)) {
        return 1;
    }
    // The temporary record set is destroyed at the end of this statement, before any benchmark
    // opens the file.
    Fill(*Open(false));

    const std::string server = Argument(argc, argv, "server", "");
    if (!server.empty()) {
        PGconn* admin = PQconnectdb(server.c_str());
        PQclear(PQexec(admin, "DROP SCHEMA IF EXISTS storecost CASCADE; CREATE SCHEMA storecost"));
        PQfinish(admin);
        // The option is appended after a space, so the server argument must be in libpq's
        // keyword=value form, not a URI. Connections made with g_server then resolve unqualified
        // table names in the scratch schema.
        g_server = server + " options='-csearch_path=storecost'";
        if (!CreatePgUserTable(g_server)) {
            return 1;
        }
        Fill(*Open(true));
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
