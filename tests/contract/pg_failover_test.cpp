// Failover to a standby: the primary, which confirms a commit only once its synchronous standby
// has it, is killed in the middle of a run of changes and the standby is promoted. The record
// set, whose connection names both servers with target_session_attrs=read-write, goes on with
// the new primary by itself, and every change it confirmed is there.
#include "../tools/AdminRunner.h"
#include "PgTestServer.h"
#include "store/PgStore.h"
#include "store/RecordSet.h"
#include "support/RecordSteps.h"

#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <thread>

namespace tallowick {
namespace {

using namespace std::chrono_literals;

class ServerPair {
public:
    ServerPair() : dir_(std::string(TALLOWICK_BUILD_DIR) + "/pg-pair-" + std::to_string(getpid())) {
        if (testing::RunServerScript("pg-pair.sh", "start", dir_)) {
            std::ifstream in(dir_ + "/conninfo");
            std::getline(in, connection_);
        }
    }
    ~ServerPair() { testing::RunServerScript("pg-pair.sh", "stop", dir_); }
    ServerPair(const ServerPair&) = delete;
    ServerPair& operator=(const ServerPair&) = delete;

    const std::string& Connection() const { return connection_; }
    // The standby alone, without the fallback to the other host.
    std::string Standby() const { return "host=" + dir_ + "/standby-socket user=tallowick dbname=postgres"; }
    bool KillPrimary() { return testing::RunServerScript("pg-pair.sh", "kill-primary", dir_); }
    // The primary's postmaster and its children; nothing once it is gone.
    std::vector<int> PrimaryProcesses() const {
        std::ifstream pidFile(dir_ + "/primary/postmaster.pid");
        int postmaster = 0;
        if (!(pidFile >> postmaster)) {
            return {};
        }
        std::vector<int> processes = testing::ChildProcesses(postmaster);
        processes.insert(processes.begin(), postmaster);
        return processes;
    }
    bool Promote() { return testing::RunServerScript("pg-pair.sh", "promote", dir_); }
    bool StartOldPrimary() { return testing::RunServerScript("pg-pair.sh", "start-old-primary", dir_); }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::string connection_;
};

// True while the process runs: nobody reaps the killed processes here, so a zombie has ended.
bool Running(int process) {
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.rfind(')') == std::string::npos) {
        return false;
    }
    const char state = line[line.rfind(')') + 2];
    return state != 'Z' && state != 'X';
}

// The kill stands for a crash of the whole server: a backend, the WAL sender or the writers left
// running could still finish a commit or send WAL to the standby.
TEST(Failover, KillingThePrimaryEndsEveryProcessOfIt) {
    if (testing::PrivateServer().empty()) {
        GTEST_SKIP() << "no private PostgreSQL server was started";
    }
    ServerPair pair;
    ASSERT_FALSE(pair.Connection().empty()) << "the two servers did not start";
    // A client's backend beside the server's own processes and the standby's WAL sender.
    ASSERT_TRUE(CreatePgUserTable(pair.Connection()).ok());
    auto opened = OpenPgDynaset(pair.Connection());
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    const std::vector<int> processes = pair.PrimaryProcesses();
    ASSERT_GE(processes.size(), 5u);
    // Stopped, a child cannot end by itself on seeing the postmaster gone: only the kill ends it.
    for (size_t n = 1; n < processes.size(); ++n) {
        kill(processes[n], SIGSTOP);
    }

    EXPECT_TRUE(pair.KillPrimary());
    std::string left;
    for (const int process : processes) {
        if (Running(process)) {
            left += " " + std::to_string(process);
            kill(process, SIGKILL);
        }
    }
    EXPECT_EQ(left, "") << "of " << processes.size() << " processes of the primary";
}

constexpr int kChangesBeforeTheKill = 350;
constexpr int kChangesAfterThePromotion = 300;
constexpr auto kLongestRun = 90s;
// What a test row holds when it is not on the server.
const Text kAbsent = "<absent>";

TEST(Failover, EveryConfirmedChangeIsOnThePromotedStandby) {
    if (testing::PrivateServer().empty()) {
        GTEST_SKIP() << "no private PostgreSQL server was started";
    }
    ServerPair pair;
    ASSERT_FALSE(pair.Connection().empty()) << "the two servers did not start";
    ASSERT_TRUE(CreatePgUserTable(pair.Connection()).ok());
    auto opened = OpenPgDynaset(pair.Connection());
    ASSERT_TRUE(opened.ok()) << opened.error().description;
    RecordSet& records = *opened.value();

    // What each test ID may hold on the server: one value once a change is confirmed, the
    // value before and after while a change's outcome is unknown.
    std::map<Text, std::set<Text>> possible;
    std::vector<Text> added;
    int confirmed[3] = {0, 0, 0}; // before the kill, while the kill and promotion run, after them
    int refused = 0;
    int unknown = 0;
    std::atomic<int> phase = 0;
    std::thread failover;
    const auto start = std::chrono::steady_clock::now();
    for (int step = 0; confirmed[2] < kChangesAfterThePromotion; ++step) {
        ASSERT_LT(std::chrono::steady_clock::now() - start, kLongestRun)
            << confirmed[0] << " " << confirmed[1] << " " << confirmed[2] << " confirmed, " << refused << " refused";
        const Text value = "P" + std::to_string(step);
        const bool edit = step % 3 == 2 && !added.empty();
        const Text id = edit ? added[static_cast<size_t>(step / 3) % added.size()] : "U" + std::to_string(step);
        const Status outcome =
            edit ? testing::EditRecord(records, id, "Password", value) : testing::AddRecord(records, id, "N", value);
        if (outcome) {
            possible[id] = {value};
            ++confirmed[phase];
            if (!edit) {
                added.push_back(id);
            }
        } else if (outcome.error().number == SqlStateNumber("08007")) {
            if (!edit) {
                possible[id].insert(kAbsent);
            }
            possible[id].insert(value);
            ++unknown;
        } else {
            ASSERT_NE(phase, 0) << "a change failed while both servers ran: " << outcome.error().description;
            ++refused;
            std::this_thread::sleep_for(10ms);
        }
        if (phase == 0 && confirmed[0] == kChangesBeforeTheKill) {
            phase = 1;
            failover = std::thread([&] {
                EXPECT_TRUE(pair.KillPrimary());
                std::this_thread::sleep_for(200ms);
                EXPECT_TRUE(pair.Promote());
                phase = 2;
            });
        }
    }
    failover.join();

    // Read on the promoted standby alone: it is the primary now, and it holds every change.
    EXPECT_EQ(testing::QueryOnServer(pair.Standby(), "SELECT pg_is_in_recovery()"), std::vector<std::string>{"f"});
    std::map<Text, Text> held;
    // The test's IDs hold no "|".
    for (const std::string& row : testing::QueryOnServer(pair.Standby(), "SELECT UserID, Password FROM Passwords")) {
        held[row.substr(0, row.find('|'))] = row.substr(row.find('|') + 1);
    }
    int lost = 0;
    for (const auto& [id, values] : possible) {
        const auto found = held.find(id);
        const Text value = found == held.end() ? kAbsent : found->second;
        if (values.count(value) == 0) {
            ADD_FAILURE() << id << " holds " << value << ", not what was confirmed";
            ++lost;
        }
    }
    for (const auto& [id, value] : held) {
        EXPECT_EQ(possible.count(id), 1u) << id << " was never written";
    }
    const int total = confirmed[0] + confirmed[1] + confirmed[2];
    EXPECT_GE(total, kChangesBeforeTheKill + kChangesAfterThePromotion);
    std::printf("failover: %d changes confirmed (%d before the kill of the primary, %d while the kill and the "
                "promotion ran, %d after the promotion), %d refused while no primary answered, %d with an unknown "
                "outcome, %d lost\n",
                total, confirmed[0], confirmed[1], confirmed[2], refused, unknown, lost);
}

// An old primary started again as a primary after the failover takes the workstations that name
// it first back to a table that has fallen behind; check asks every host and says so.
TEST(Failover, CheckSaysWhenAnOldPrimaryRunsAsAPrimaryBesideThePromotedStandby) {
    if (testing::PrivateServer().empty()) {
        GTEST_SKIP() << "no private PostgreSQL server was started";
    }
    ServerPair pair;
    ASSERT_FALSE(pair.Connection().empty()) << "the two servers did not start";
    const std::string store = "--store=postgresql:" + pair.Connection();
    ASSERT_EQ(testing::RunAdmin({"init", store}, "The Boss\nboss\nsecret1\nsecret1\n").exitCode, 0);
    const std::string primary = "server " + pair.dir() + "/primary-socket: ";
    const std::string standby = "server " + pair.dir() + "/standby-socket: ";

    const auto before = testing::RunAdmin({"check", store});
    EXPECT_EQ(before.exitCode, 0) << before.out << before.err;
    EXPECT_EQ(before.out, primary + "takes writes, timeline 1\n" + standby + "a standby, timeline 1\n" +
                              "1 records, no problems\n");

    ASSERT_TRUE(pair.KillPrimary());
    ASSERT_TRUE(pair.Promote());
    const auto failedOver = testing::RunAdmin({"check", store});
    EXPECT_EQ(failedOver.exitCode, 0) << failedOver.out << failedOver.err;
    EXPECT_EQ(failedOver.out.rfind(primary + "does not answer: SQLSTATE 08006: ", 0), 0u) << failedOver.out;
    EXPECT_EQ(failedOver.out.find('\t'), std::string::npos) << "one line for each server";
    EXPECT_NE(failedOver.out.find("\n" + standby + "takes writes, timeline 2\n1 records, no problems\n"),
              std::string::npos)
        << failedOver.out;

    ASSERT_TRUE(pair.StartOldPrimary());
    const auto twoPrimaries = testing::RunAdmin({"check", store});
    EXPECT_EQ(twoPrimaries.exitCode, 1) << twoPrimaries.out << twoPrimaries.err;
    EXPECT_EQ(twoPrimaries.out,
              primary + "takes writes, timeline 1\n" + standby + "takes writes, timeline 2\n" +
                  "2 servers take writes, where one may: workstations that reach an old primary first read and "
                  "change a table that has fallen behind. Stop every one but the newest primary (the highest "
                  "timeline) and make each a standby of it\n1 records, 1 problems\n");
}

} // namespace
} // namespace tallowick
