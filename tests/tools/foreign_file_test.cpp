// User files and legacy files as other tools and accidents leave them: a wrong record counter,
// rows another tool wrote, a file that is locked or a folder, a store that fails midway, a
// legacy file cut short and a CSV with a byte-order mark. Each command says what is the matter.
#include "AdminRunner.h"

#include "records/CryptText.h"
#include "store/CodePage.h"
#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace tallowick::testing {
namespace {

const std::string kLegacy = std::string(TALLOWICK_TEST_DATA) + "/password-jet4.mdb";
const FixtureUser kAdmin{"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026 2:05:09 PM|1/31/2027 2:05:09 PM"};
const FixtureUser kStaff{"JSMITH", "JOHN SMITH", "HARBOUR1|2|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM"};

class ForeignFile : public ::testing::Test {
protected:
    void SetUp() override { WriteUserFile(File(), {kAdmin, kStaff}); }
    std::string File() const { return (folder / "password.mdb").string(); }
    RunResult Admin(std::vector<std::string> arguments, const std::string& input = "") {
        arguments.insert(arguments.begin() + 1, {"--file", File()});
        return RunAdmin(arguments, input);
    }
    TempFolder folder;
};

// Another tool's REPLACE INTO, a restore or a hand edit can leave the kept counter at 0.
TEST_F(ForeignFile, ACounterOfZeroLocksNobodyOutAndCheckMendsIt) {
    Sqlite(File(), "UPDATE PasswordsRecordCount SET Records = 0;");
    const struct {
        std::vector<std::string> arguments;
        std::string input;
    } changes[] = {
        {{"passwd", "JSMITH"}, "Anchor77\nAnchor77\n"},
        {{"expire", "JSMITH"}, ""},
    };
    for (const auto& [arguments, input] : changes) {
        const auto run = Admin(arguments, input);
        EXPECT_EQ(run.exitCode, 0) << arguments[0] << ": " << run.err;
        EXPECT_EQ(run.err, "Update OK: Updates were successfull.\n") << arguments[0];
    }

    const auto check = Admin({"check"});
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.out,
              "the record counter says 0 where the table holds 2 records (\"tallowick-admin check --repair\" "
              "mends it)\n2 records, 1 problems\n");
    const auto repair = Admin({"check", "--repair"});
    EXPECT_EQ(repair.exitCode, 0) << repair.err;
    EXPECT_EQ(repair.out,
              "the record counter says 0 where the table holds 2 records: mended\n2 records, no problems\n");
    const auto again = Admin({"check"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_EQ(again.out, "2 records, no problems\n");
    EXPECT_EQ(RawRows(File()).size(), 2u);
}

TEST_F(ForeignFile, RowsAnotherToolWroteCanBeChanged) {
    const std::string cipher = codepage::ToUtf8(
        CryptText("E", "Mariners Lantern", "HARBOUR1|2|10/3/2026 2:05:09 PM|1/1/2027 2:05:09 PM").value());
    const struct {
        const char* what;
        std::string insert;
        std::vector<std::string> arguments;
        std::string input;
        std::string err;
        std::string nameAfter; // as stored, UTF-8; empty when the row is gone
    } cases[] = {
        {"passwd of a name outside the code page",
         "INSERT INTO Passwords VALUES('MMAJOR', 'MARY 😀 MAJOR', '" + cipher + "')",
         {"passwd", "MMAJOR"},
         "Anchor77\nAnchor77\n",
         "Update OK: Updates were successfull.\n",
         "MARY 😀 MAJOR"},
        {"expire of a BLOB ID",
         "INSERT INTO Passwords VALUES(CAST('MMAJOR' AS BLOB), 'MARY MAJOR', '" + cipher + "')",
         {"expire", "MMAJOR"},
         "",
         "Update OK: Updates were successfull.\n",
         "MARY MAJOR"},
        {"delete of a BLOB ID",
         "INSERT INTO Passwords VALUES(CAST('MMAJOR' AS BLOB), 'MARY MAJOR', '" + cipher + "')",
         {"delete", "--yes", "MMAJOR"},
         "",
         "Delete OK: Delete was successfull.\n",
         ""},
    };
    for (const auto& c : cases) {
        Sqlite(File(),
               "DELETE FROM Passwords WHERE UserID = 'MMAJOR' OR UserID = CAST('MMAJOR' AS BLOB); " + c.insert + ";");
        const auto run = Admin(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
        EXPECT_EQ(run.err, c.err) << c.what;
        const auto rows = RawRows(File());
        if (c.nameAfter.empty()) {
            EXPECT_EQ(rows.size(), 2u) << c.what;
        } else {
            ASSERT_EQ(rows.size(), 3u) << c.what;
            EXPECT_EQ(rows[2].name, c.nameAfter) << c.what;
            EXPECT_NE(rows[2].password, cipher) << c.what;
        }
    }
}

// An sqlite3 shell that holds an exclusive lock on the file until its input ends.
class ShellLock {
public:
    explicit ShellLock(const std::string& file) {
        int in[2];
        int out[2];
        EXPECT_EQ(::pipe(in), 0);
        EXPECT_EQ(::pipe(out), 0);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::close(in[1]);
            ::close(out[0]);
            ::execlp("sqlite3", "sqlite3", file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        const std::string lock = "BEGIN EXCLUSIVE;\nSELECT 'locked';\n";
        EXPECT_EQ(::write(input_, lock.data(), lock.size()), static_cast<ssize_t>(lock.size()));
        char answer[7] = {};
        EXPECT_EQ(::read(out[0], answer, 6), 6);
        EXPECT_STREQ(answer, "locked");
        ::close(out[0]);
    }
    ~ShellLock() {
        ::close(input_);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    ShellLock(const ShellLock&) = delete;
    ShellLock& operator=(const ShellLock&) = delete;

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

TEST_F(ForeignFile, EachFailureIsCalledByItsCause) {
    {
        ShellLock lock(File());
        const auto run = Admin({"list"});
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.err, "tallowick-admin: " + File() +
                               " is locked by another program (database is locked); try again once it is done\n");
    }

    const std::string dir = (folder / "sub" / "password.mdb").string();
    std::filesystem::create_directories(dir);
    const auto list = RunAdmin({"list", "--file", dir});
    EXPECT_EQ(list.exitCode, 3);
    EXPECT_EQ(list.err,
              "tallowick-admin: " + dir + " is not a file (a folder or another kind of entry has that name)\n");
    const auto init = RunAdmin({"init", "--file", dir}, "A\nBOSS\nsecret1\nsecret1\n");
    EXPECT_EQ(init.exitCode, 1);
    EXPECT_EQ(init.err,
              "tallowick-admin: " + dir +
                  " is not a file (a folder or another kind of entry has that name); init never replaces it\n");

    // The lookup of passwd fails in the store after the user was found: a healthy record. The
    // counter becomes a view that fails when read, its triggers stand-ins that keep their names.
    Sqlite(File(),
           "DROP TRIGGER PasswordsCountOnInsert; DROP TRIGGER PasswordsCountOnDelete; "
           "DROP TABLE PasswordsRecordCount; "
           "CREATE VIEW PasswordsRecordCount(Records) AS SELECT abs(-9223372036854775807 - 1); "
           "CREATE TRIGGER PasswordsCountOnInsert INSTEAD OF INSERT ON PasswordsRecordCount BEGIN SELECT 1; END; "
           "CREATE TRIGGER PasswordsCountOnDelete INSTEAD OF DELETE ON PasswordsRecordCount BEGIN SELECT 1; END;");
    const std::string before = FileBytes(File());
    const auto passwd = Admin({"passwd", "JSMITH"}, "Anchor77\nAnchor77\n");
    EXPECT_EQ(passwd.exitCode, 3);
    EXPECT_EQ(passwd.err, "Error No. 1: Read Error Occurred. integer overflow\n"
                          "tallowick-admin: the user file failed while the record of JSMITH was read; nothing was "
                          "changed\n");
    EXPECT_EQ(FileBytes(File()), before);
}

// head -c of the legacy fixture, as a copy cut short by a full disk or a broken transfer.
TEST(LegacyCutShort, IsRefusedWholeAndLeavesNoTarget) {
    const std::string whole = FileBytes(kLegacy);
    const struct {
        std::size_t bytes;
        std::string why;
    } cuts[] = {
        {106496, "a page could not be read whole"},
        {110000, "a page could not be read whole"},
    };
    for (const auto& cut : cuts) {
        TempFolder folder;
        const auto legacy = folder / "cut.mdb";
        std::ofstream(legacy, std::ios::binary) << whole.substr(0, cut.bytes);
        const std::string target = (folder / "password.mdb").string();
        for (const bool dryRun : {false, true}) {
            std::vector<std::string> arguments = {"import", "--file", target, legacy.string()};
            if (dryRun) {
                arguments.insert(arguments.begin() + 1, "--dry-run");
            }
            const auto run = RunAdmin(arguments);
            EXPECT_EQ(run.exitCode, 3) << cut.bytes << ": " << run.err;
            EXPECT_EQ(run.out, "") << cut.bytes;
            EXPECT_NE(run.err.find("tallowick-admin: " + legacy.string() + " is damaged or cut short (" + cut.why +
                                   "); nothing was imported."),
                      std::string::npos)
                << cut.bytes << ": " << run.err;
            EXPECT_FALSE(std::filesystem::exists(target)) << cut.bytes;
        }
    }
}

TEST(CsvWithByteOrderMark, Imports) {
    TempFolder folder;
    const auto exported = RunProgram("/usr/bin/mdb-export", {kLegacy, "Passwords"});
    ASSERT_EQ(exported.exitCode, 0);
    const auto csv = folder / "excel.csv";
    std::ofstream(csv, std::ios::binary) << "\xEF\xBB\xBF" << exported.out;
    const std::string target = (folder / "password.mdb").string();
    const auto run = RunAdmin({"import", "--csv", "--file", target, csv.string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1), "6 imported, 0 replaced, 0 skipped\n");
    EXPECT_EQ(RawRows(target).size(), 6u);
}

} // namespace
} // namespace tallowick::testing
