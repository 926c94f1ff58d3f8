// frmListUsers and frmDeleteUser loaded for an administrator until the list is painted, against
// their limit: one SQLite statement reading every ID and name, plus a QListWidget filled from
// the presorted lines and painted in a dialog.
#include "bench/BenchSupport.h"
#include "bench/FormListBench.h"
#include "bench/ListTiming.h"
#include "ui/frmDeleteUser.h"
#include "ui/frmListUsers.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QApplication>

#include <algorithm>

namespace {

using namespace tallowick;

// Times the two list forms and a bare Qt and SQLite equivalent over the same user file, so that
// their results can be set side by side. The form benchmarks open the file through a module, log
// in as the administrator and leave the timing to TimeFormList. The limit benchmark prepares its
// statement and sorted lines beforehand and hands TimeListLimit only the reading of the rows. The
// entry point picks the file by size and registers all three with manual timing.
template <typename Form> void ProductList(benchmark::State& state, const std::filesystem::path& file) {
    bench::OpenedModule opened(file);
    bench::LogIn(opened, bench::kAdminID);
    bench::TimeFormList<Form>(state, opened.module, opened.windowing);
}

void LimitList(benchmark::State& state, const std::filesystem::path& file) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const std::unique_ptr<sqlite3, decltype(&sqlite3_close)> db(raw, &sqlite3_close);
    sqlite3_stmt* rawStatement = nullptr;
    sqlite3_prepare_v2(db.get(), "SELECT UserID, UserName FROM Passwords", -1, &rawStatement, nullptr);
    // Declared after db so that it is released first: sqlite3_close refuses to close a connection
    // that still has a prepared statement.
    const StatementHandle statement(rawStatement);

    QStringList presorted;
    // This untimed pass builds the "ID, name" lines. Sorting them here as well keeps both costs
    // out of the limit.
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        presorted.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 0))) +
                         QStringLiteral(", ") +
                         QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement.get(), 1))));
    }
    // Rewinds the statement so that the first timed read starts at the first row again.
    sqlite3_reset(statement.get());
    std::sort(presorted.begin(), presorted.end());

    QMainWindow main;
    main.show();
    long rows = 0;
    for (auto _ : state) {
        state.SetIterationTime(bench::TimeListLimit(main, presorted, [&] {
            // Restarted on each read, so the check after the loop compares one pass with the list.
            // Without it, two passes over 100,000 users would count 200,000.
            rows = 0;
            while (sqlite3_step(statement.get()) == SQLITE_ROW) {
                benchmark::DoNotOptimize(sqlite3_column_text(statement.get(), 0));
                benchmark::DoNotOptimize(sqlite3_column_text(statement.get(), 1));
                ++rows;
            }
            sqlite3_reset(statement.get());
        }));
    }
    if (rows != presorted.size()) {
        state.SkipWithError("the statement did not read every row");
    }
}

} // namespace

int main(int argc, char** argv) {
    // Qt needs the application object before any widget is created, and the benchmarks create
    // widgets.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    const std::filesystem::path files = bench::Argument(argc, argv, "files", "userfiles");
    const long size = std::stol(bench::Argument(argc, argv, "size", "100000"));
    const auto file = bench::UserFileFor(files, size);
    const std::string suffix = std::string("/") + std::to_string(size);
    // With manual time the benchmark reports what SetIterationTime was given, so the setup around
    // each measured part does not count. The size ends the name, as in listusers/product/100000.
    benchmark::RegisterBenchmark(("listusers/product" + suffix).c_str(), ProductList<frmListUsers>, file)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("deleteuser/product" + suffix).c_str(), ProductList<frmDeleteUser>, file)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("list/limit" + suffix).c_str(), LimitList, file)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
