// The user file changed under the running program: made read-only, deleted, replaced, or on a
// full disk. Each failing write or read gives its error box with SQLite's number, the program
// goes on, and what the file held before stays.
#include "support/UserFileFixture.h"

#include "records/UserRecords.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace tallowick::testing {
namespace {

namespace fs = std::filesystem;

const std::vector<FixtureUser>& StartUsers() {
    static const std::vector<FixtureUser> users{{"ADMIN", "THE ADMIN", ValidPasswordText("SECRET1", "5")},
                                                {"CLERK", "A CLERK", ValidPasswordText("SECRET2", "2")}};
    return users;
}

// The program as Main leaves it: the user file in its folder, the database and record set open.
class RunningProgram {
public:
    explicit RunningProgram(const fs::path& folder) : module(windowing, Settings{}, folder) {
        WriteUserFile(module.UserFilePath(), StartUsers());
        database = OpenUsersInto(module, module.UserFilePath());
    }

    std::vector<ShownBox> Add(const Text& id) {
        return Boxes([&] {
            Text text = ValidPasswordText("NEWPASS", "1");
            WriteUser(module, true, id, "NAME " + id, text);
        });
    }
    std::vector<ShownBox> Edit(const Text& id) {
        return Boxes([&] {
            Text text = ValidPasswordText("CHANGED", "2");
            WriteUser(module, false, id, "NAME " + id, text);
        });
    }
    std::vector<ShownBox> Delete(const Text& id) {
        return Boxes([&] { DeleteUser(module, id); });
    }
    // Info mode, as the user list's details read a record.
    std::vector<ShownBox> Read(const Text& id, Text& info) {
        info = id;
        return Boxes([&] { ReadUser(module, false, info); });
    }

    ScriptedWindowing windowing;
    std::shared_ptr<Database> database;
    AccessModule module;

private:
    std::vector<ShownBox> Boxes(const std::function<void()>& run) {
        windowing.Clear();
        run();
        EXPECT_FALSE(windowing.ended);
        EXPECT_EQ(windowing.pointers.back(), vbDefault);
        return windowing.boxes;
    }
};

const ShownBox kUpdateOK{"Updates were successfull.", vbInformation, "Update OK"};
const ShownBox kDeleteOK{"Delete was successfull.", vbInformation, "Delete OK"};

// The one box of each failed procedure: critical, its text begins with what failed, its title
// carries SQLite's extended number, whose low byte is the primary code expected.
::testing::AssertionResult IsErrorBox(const std::vector<ShownBox>& boxes, const Text& what, int primary) {
    if (boxes.empty()) {
        return ::testing::AssertionFailure() << "no box";
    }
    for (const ShownBox& box : boxes) {
        const Text prefix = " Error No. ";
        const long number =
            box.title.rfind(prefix, 0) == 0 ? std::strtol(box.title.c_str() + prefix.size(), nullptr, 10) : -1;
        if (box.style != vbCritical || box.prompt.rfind(what, 0) != 0 || (number & 0xFF) != primary) {
            return ::testing::AssertionFailure() << "box " << box.style << " \"" << box.title << "\": " << box.prompt;
        }
    }
    return ::testing::AssertionSuccess();
}

// Add, edit and delete each fail with their box; the numbers are printed for the README.
void ExpectWritesFail(RunningProgram& program, int primary, const char* change) {
    const struct {
        const char* what;
        std::vector<ShownBox> boxes;
        const char* prefix;
    } writes[] = {
        {"add", program.Add("GUEST"), "Write Error Occurred. "},
        {"edit", program.Edit("CLERK"), "Write Error Occurred. "},
        {"delete", program.Delete("CLERK"), "Delete Error Occurred. "},
    };
    for (const auto& write : writes) {
        EXPECT_TRUE(IsErrorBox(write.boxes, write.prefix, primary)) << change << ", " << write.what;
        EXPECT_EQ(write.boxes.size(), 1u) << change << ", " << write.what;
        if (!write.boxes.empty()) {
            std::printf("file changes: %s, %s: \"%s\" \"%s\"\n", change, write.what, write.boxes[0].title.c_str(),
                        write.boxes[0].prompt.c_str());
        }
    }
}

// Reads either go on with what the opened file holds (primary 0) or fail with their box.
void ExpectReads(RunningProgram& program, int primary, const char* change) {
    Text info;
    const auto boxes = program.Read("CLERK", info);
    if (primary == 0) {
        EXPECT_TRUE(boxes.empty()) << change << ": " << boxes.front().title << " " << boxes.front().prompt;
        EXPECT_EQ(info, StartUsers()[1].passwordText) << change;
    } else {
        EXPECT_TRUE(IsErrorBox(boxes, "Read Error Occurred. ", primary)) << change;
        std::printf("file changes: %s, read: \"%s\" \"%s\"\n", change, boxes[0].title.c_str(), boxes[0].prompt.c_str());
    }
}

void ExpectStartUsers(const fs::path& file) {
    const auto users = ReadUserFile(file);
    ASSERT_EQ(users.size(), StartUsers().size());
    for (size_t n = 0; n < users.size(); ++n) {
        EXPECT_EQ(users[n].id, StartUsers()[n].id);
        EXPECT_EQ(users[n].name, StartUsers()[n].name);
        EXPECT_EQ(users[n].passwordText, StartUsers()[n].passwordText);
    }
}

// Once the file can be written again, it holds what it held before and takes a new user.
void ExpectRecovered(RunningProgram& program, const char* change) {
    Text info;
    EXPECT_TRUE(program.Read("CLERK", info).empty()) << change;
    EXPECT_EQ(info, StartUsers()[1].passwordText) << change;
    ExpectStartUsers(program.module.UserFilePath());
    EXPECT_EQ(program.Add("GUEST"), std::vector<ShownBox>{kUpdateOK}) << change;
    EXPECT_EQ(ReadUserFile(program.module.UserFilePath()).size(), StartUsers().size() + 1) << change;
}

// chattr +i: root ignores permission bits, not the immutable flag.
bool SetImmutable(const fs::path& path, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
}

class Immutable {
public:
    explicit Immutable(fs::path path) : path_(std::move(path)), set_(SetImmutable(path_, true)) {}
    ~Immutable() {
        if (set_) {
            SetImmutable(path_, false);
        }
    }
    bool set() const { return set_; }

private:
    fs::path path_;
    bool set_;
};

// A tmpfs of a few hundred kilobytes mounted for the test, or a reason why not.
class SmallDisk {
public:
    explicit SmallDisk(fs::path where) : where_(std::move(where)) {
        fs::create_directory(where_);
        if (mount("tallowick-test", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=300k") == 0) {
            mounted_ = true;
        } else {
            refusal_ = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (mounted_) {
            umount2(where_.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return mounted_; }
    const std::string& refusal() const { return refusal_; }

    // Fills what is left with one file; removing it gives the room back.
    void Fill() {
        std::ofstream filler(where_ / "filler", std::ios::binary);
        const std::string block(4096, 'f');
        for (int n = 0; n < 1000 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++n) {
        }
    }
    void Free() { fs::remove(where_ / "filler"); }

private:
    fs::path where_;
    bool mounted_ = false;
    std::string refusal_;
};

TEST(FileChanges, ReadOnlyFile) {
    TempFolder folder;
    RunningProgram program(folder.path());
    {
        Immutable readOnly(program.module.UserFilePath());
        if (!readOnly.set()) {
            GTEST_SKIP() << "this file system takes no immutable flag, and root ignores permission bits";
        }
        ExpectWritesFail(program, SQLITE_IOERR, "file made read-only");
        // The failed write leaves its journal, which SQLite must roll back before it reads.
        ExpectReads(program, SQLITE_IOERR, "file made read-only");
        const auto restart = OpenDatabase(program.module.UserFilePath());
        std::printf("file changes: file made read-only, a new start: %s\n",
                    restart ? "opens" : ("fails with " + std::to_string(restart.error().number)).c_str());
    }
    ExpectRecovered(program, "file made read-only");
}

TEST(FileChanges, ReadOnlyFolder) {
    TempFolder folder;
    RunningProgram program(folder.path());
    {
        Immutable readOnly(folder.path());
        if (!readOnly.set()) {
            GTEST_SKIP() << "this file system takes no immutable flag, and root ignores permission bits";
        }
        // No journal can be made beside the file, so no write begins; reads need none.
        ExpectWritesFail(program, SQLITE_CANTOPEN, "folder made read-only");
        ExpectReads(program, 0, "folder made read-only");
    }
    ExpectRecovered(program, "folder made read-only");
}

TEST(FileChanges, FileDeleted) {
    TempFolder folder;
    RunningProgram program(folder.path());
    fs::remove(program.module.UserFilePath());
    // SQLite refuses to write a file that is no longer where it was opened; reads go on from
    // the open file until the program ends.
    ExpectWritesFail(program, SQLITE_READONLY, "file deleted");
    ExpectReads(program, 0, "file deleted");
    // No empty file appears in its place, which the next start would take for the user file.
    EXPECT_FALSE(fs::exists(program.module.UserFilePath()));
}

TEST(FileChanges, FileReplacedByAnother) {
    TempFolder folder;
    RunningProgram program(folder.path());
    const std::vector<FixtureUser> other{{"OTHER", "OTHER USER", ValidPasswordText("OTHERPW", "1")}};
    WriteUserFile(folder / "other.mdb", other);
    fs::rename(folder / "other.mdb", program.module.UserFilePath());
    ExpectWritesFail(program, SQLITE_READONLY, "file replaced by another");
    // Reads go on from the file that was opened; the one now in its place is left alone.
    ExpectReads(program, 0, "file replaced by another");
    const auto after = ReadUserFile(program.module.UserFilePath());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].passwordText, other[0].passwordText);
}

TEST(FileChanges, FileOverwrittenWithGarbage) {
    TempFolder folder;
    RunningProgram program(folder.path());
    const std::string garbage(8192, 'x');
    {
        std::fstream out(program.module.UserFilePath(), std::ios::binary | std::ios::in | std::ios::out);
        out << garbage;
    }
    ExpectWritesFail(program, SQLITE_NOTADB, "file overwritten with garbage");
    ExpectReads(program, SQLITE_NOTADB, "file overwritten with garbage");
    const std::string content = FileBytes(program.module.UserFilePath());
    EXPECT_EQ(content.substr(0, garbage.size()), garbage);
}

TEST(FileChanges, DiskFull) {
    TempFolder folder;
    SmallDisk disk(folder / "disk");
    if (!disk.mounted()) {
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << disk.refusal()
                     << "); DiskFullByPageLimit covers the same path";
    }
    RunningProgram program(folder / "disk");
    disk.Fill();
    ExpectWritesFail(program, SQLITE_FULL, "disk full");
    ExpectReads(program, 0, "disk full");
    disk.Free();
    ExpectRecovered(program, "disk full");
}

// Where no small file system can be mounted: SQLite's page limit at the file's present size
// fails the add that would grow it, the same way a full disk does.
TEST(FileChanges, DiskFullByPageLimit) {
    TempFolder folder;
    RunningProgram program(folder.path());
    Database& database = *program.database;
    ASSERT_TRUE(database.Execute("PRAGMA max_page_count = 1"));
    std::vector<ShownBox> boxes;
    int added = 0;
    for (; added < 5000; ++added) {
        boxes = program.Add("FILL" + std::to_string(added));
        if (boxes != std::vector<ShownBox>{kUpdateOK}) {
            break;
        }
    }
    EXPECT_TRUE(IsErrorBox(boxes, "Write Error Occurred. ", SQLITE_FULL));
    std::printf("file changes: page limit reached after %d adds: \"%s\" \"%s\"\n", added,
                boxes.empty() ? "" : boxes[0].title.c_str(), boxes.empty() ? "" : boxes[0].prompt.c_str());
    ExpectReads(program, 0, "page limit reached");
    ASSERT_TRUE(database.Execute("PRAGMA max_page_count = 1073741823"));
    EXPECT_EQ(program.Add("GUEST"), std::vector<ShownBox>{kUpdateOK});
    const auto users = ReadUserFile(program.module.UserFilePath());
    ASSERT_EQ(users.size(), StartUsers().size() + added + 1);
    for (size_t n = 0; n < StartUsers().size(); ++n) {
        EXPECT_EQ(users[n].passwordText, StartUsers()[n].passwordText);
    }
}

} // namespace
} // namespace tallowick::testing
