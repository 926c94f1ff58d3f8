// The helper program of the reliability tests: a second Tallowick process that changes a user
// file through WriteUser and DeleteUser and reports every change on standard output, or one
// that holds the file locked until its standard input closes.
#include "records/DateTimeText.h"
#include "records/NewPasswordText.h"
#include "records/PasswordText.h"
#include "records/UserRecords.h"
#include "store/SqliteStore.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace tallowick {
namespace {

// Says nothing, answers OK, and keeps the boxes for the report of each change.
class QuietWindowing : public Windowing {
public:
    MsgBoxAnswer MsgBox(const Text& prompt, MsgBoxStyle, const Text& title) override {
        boxes.push_back(title + "\t" + prompt);
        return vbOK;
    }
    void Beep() override {}
    void SetMousePointer(MousePointer) override {}
    void End(EndStatus) override {}
    void SendTab() override {}
    TwipsSize ScreenSize() const override { return {15360, 11520}; }

    std::vector<Text> boxes;
};

// One line in one write, so a kill leaves whole lines or a cut last one, never a mix.
void Report(const std::string& line) {
    const std::string out = line + "\n";
    size_t done = 0;
    for (int tries = 0; tries < 100 && done < out.size(); ++tries) {
        const ssize_t wrote = write(STDOUT_FILENO, out.data() + done, out.size() - done);
        if (wrote <= 0) {
            std::_Exit(3);
        }
        done += static_cast<size_t>(wrote);
    }
}

class Worker {
public:
    Worker(const char* file, unsigned seed) : module_(windowing_, Settings{}, "."), random_(seed), seed_(seed) {
        auto database = OpenDatabase(file);
        if (!database) {
            Report("openfail\topen\t" + std::to_string(database.error().number) + "\t" + database.error().description);
            std::_Exit(2);
        }
        auto records = CreateDynaset(database.value(), "Passwords");
        if (!records) {
            Report("openfail\tdynaset\t" + std::to_string(records.error().number) + "\t" + records.error().description);
            std::_Exit(2);
        }
        module_.UserRecords = std::move(records).value();
        RecordSet& set = *module_.UserRecords;
        Status moved = set.MoveFirst();
        for (int walked = 0; walked < 100000 && moved && !set.Eof(); ++walked) {
            if (auto id = set.Fields("UserID")) {
                present_[id.value()] = true;
            }
            moved = set.MoveNext();
        }
        if (!moved) {
            Report("openfail\twalk\t" + std::to_string(moved.error().number) + "\t" + moved.error().description);
            std::_Exit(2);
        }
    }

    // One add, edit or delete of this ID, reported before it starts and after it ends.
    void Change(const Text& id, bool lookUpFirst) {
        bool present = present_[id];
        if (lookUpFirst) {
            // As the new-user dialog does: whether the ID exists decides add or edit.
            present = module_.UserRecords->FindFirst(id).ok() && !module_.UserRecords->NoMatch();
        }
        const std::string serial = std::to_string(seed_) + "N" + std::to_string(++changes_);
        windowing_.boxes.clear();
        if (present && Draw(10) < 3) {
            Report("try\tD\t" + id);
            DeleteUser(module_, id);
            Finish("Delete OK", id, false);
            return;
        }
        const Text name = "NAME " + id + " " + serial;
        Text record = NewPasswordText("P" + serial, std::to_string(1 + Draw(5)));
        Report(std::string("try\t") + (present ? "E" : "A") + "\t" + id + "\t" + name + "\t" + record);
        WriteUser(module_, !present, id, name, record);
        Finish("Update OK", id, true);
    }

    unsigned Draw(unsigned below) { return std::uniform_int_distribution<unsigned>(0, below - 1)(random_); }

private:
    void Finish(const char* successTitle, const Text& id, bool presentAfter) {
        const std::string success = std::string(successTitle) + "\t";
        if (windowing_.boxes.size() == 1 && windowing_.boxes[0].rfind(success, 0) == 0) {
            present_[id] = presentAfter;
            Report("ack");
        } else if (windowing_.boxes.empty()) {
            Report("quiet");
        } else {
            Report("box\t" + windowing_.boxes[0]);
        }
    }

    QuietWindowing windowing_;
    AccessModule module_;
    std::mt19937 random_;
    unsigned seed_;
    unsigned changes_ = 0;
    std::map<Text, bool> present_;
};

Text PoolID(const std::string& prefix, unsigned n) {
    return prefix + (n < 10 ? "0" : "") + std::to_string(n);
}

// crash FILE SEED: a long series of changes over 30 IDs, until it is killed.
int RunSeries(const char* file, unsigned seed) {
    Worker worker(file, seed);
    Report("ready");
    for (int n = 0; n < 1000000; ++n) {
        worker.Change(PoolID("C", worker.Draw(30)), false);
    }
    Report("done");
    return 0;
}

// share FILE SEED OWNPREFIX MILLISECONDS: changes to its own ten IDs and to three IDs that
// another instance changes too, for a bounded time.
int RunShared(const char* file, unsigned seed, const std::string& ownPrefix, int milliseconds) {
    Worker worker(file, seed);
    Report("ready");
    // Both instances open and read the file before either writes: an opening that meets the
    // other's unbroken stream of commits can wait out its lock time, which is no lost change.
    char go = 0;
    if (read(STDIN_FILENO, &go, 1) != 1) {
        return 2;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (int n = 0; n < 1000000 && std::chrono::steady_clock::now() < end; ++n) {
        if (worker.Draw(10) < 5) {
            worker.Change(PoolID(ownPrefix, worker.Draw(10)), false);
        } else {
            worker.Change(PoolID("S", worker.Draw(3)), true);
        }
    }
    Report("done");
    return 0;
}

// hold FILE: another program holding the file under BEGIN EXCLUSIVE until its input closes.
int HoldExclusive(const char* file) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file, &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        Report(std::string("lockfail\t") + sqlite3_errmsg(db));
        sqlite3_close(db);
        return 2;
    }
    Report("locked");
    char byte;
    for (long n = 0; n < (1L << 20) && read(STDIN_FILENO, &byte, 1) > 0; ++n) {
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Report("released");
    return 0;
}

} // namespace
} // namespace tallowick

int main(int argc, char* argv[]) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "crash" && argc == 4) {
        return tallowick::RunSeries(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)));
    }
    if (mode == "share" && argc == 6) {
        return tallowick::RunShared(argv[2], static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10)), argv[4],
                                    std::atoi(argv[5]));
    }
    if (mode == "hold" && argc == 3) {
        return tallowick::HoldExclusive(argv[2]);
    }
    tallowick::Report("usage: crash FILE SEED | share FILE SEED PREFIX MILLISECONDS | hold FILE");
    return 64;
}
