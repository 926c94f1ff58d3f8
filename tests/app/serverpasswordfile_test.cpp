// The server's password file: the StorePasswordFile setting as tallowick.ini gives it, each
// file the reading refuses (real files, links, a folder and a FIFO in a temporary folder), and
// the opening of the users stopping at such a file before any server is asked.
#include "support/TempFolder.h"
#include "support/Unprivileged.h"

#include "app/Settings.h"
#include "app/Users.h"
#include "store/ServerPasswordFile.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sys/stat.h>

namespace tallowick::testing {
namespace {

using namespace std::string_literals;

// Follows the server's password file from the setting that names it, through ReadServerPassword,
// to the opening of the users. The tables pair a file's content or layout with the exact text
// expected back, so the wording of a message is part of what is checked. Each case has a temporary
// folder of its own, and modes are set explicitly because the reading decides by the mode as well
// as by the content. The messages are also searched for the password's own text, which must not
// appear in them.
TEST(StorePasswordFileSetting, IsAnAbsolutePathWithoutControlCharacters) {
    const auto refused = [](int line, const std::string& why) {
        return "Line " + std::to_string(line) + " of tallowick.ini: \"StorePasswordFile\" " + why;
    };
    const std::string relative =
        refused(2, "must be an absolute path, from /, such as /etc/tallowick/server-password.");
    const std::string control = refused(2, "holds a control character, which no path here may hold; remove it.");
    const struct {
        const char* name;
        std::string content;
        std::filesystem::path file; // when the settings load
        std::string error;          // else
    } cases[] = {
        {"not set", "Store=postgresql:host=db\n", "", ""},
        {"an absolute path", "Store=postgresql:host=db\nStorePasswordFile=/etc/tallowick/server-password\n",
         "/etc/tallowick/server-password", ""},
        {"empty, as none", "Store=postgresql:host=db\nStorePasswordFile=\n", "", ""},
        {"blanks kept in quotes", "Store=postgresql:host=db\nStorePasswordFile=\"/etc/tallowick/the password \"\n",
         "/etc/tallowick/the password ", ""},
        // The file system's names are UTF-8, not the code page the settings' texts are kept in.
        {"a letter of the code page", "Store=postgresql:host=db\nStorePasswordFile=/etc/tallowick/cl\xC3\xA9\n",
         "/etc/tallowick/cl\xC3\xA9", ""},
        {"a name alone", "Store=postgresql:host=db\nStorePasswordFile=server-password\n", "", relative},
        {"relative to the current folder", "Store=postgresql:host=db\nStorePasswordFile=./server-password\n", "",
         relative},
        {"a home folder the program does not expand", "Store=postgresql:host=db\nStorePasswordFile=~/.pgpass\n", "",
         relative},
        {"a tab in quotes", "Store=postgresql:host=db\nStorePasswordFile=\"/etc/tallowick/a\tb\"\n", "", control},
        {"an escape", "Store=postgresql:host=db\nStorePasswordFile=/etc/tallowick/\x1B[2Jx\n", "", control},
        {"a DEL", "Store=postgresql:host=db\nStorePasswordFile=/etc/tallowick/a\x7F\n", "", control},
        {"set twice", "StorePasswordFile=/etc/a\nStorePasswordFile=/etc/b\n", "",
         "Line 2 of tallowick.ini: \"StorePasswordFile\" is set a second time; keep one of the lines."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        std::ofstream(folder / "tallowick.ini", std::ios::binary) << c.content;
        const auto settings = LoadSettings(folder / "tallowick.ini");
        // A case with an error text must fail and has no path to compare; one without must load.
        if (!c.error.empty()) {
            ASSERT_FALSE(settings.ok());
            EXPECT_EQ(settings.error().number, 75);
            EXPECT_EQ(settings.error().description, c.error);
            continue;
        }
        ASSERT_TRUE(settings.ok()) << settings.error().description;
        // For a setting that is missing or empty, this compares with an empty path, which stands
        // for no password file.
        EXPECT_EQ(settings.value().StorePasswordFile, c.file);
    }
}

// The file a case reads, laid out in its folder; "pw" is its name unless the case links to it.
void Write(const std::filesystem::path& file, const std::string& content, mode_t mode) {
    // The stream is a temporary and closes at the end of this statement, so the content is on file
    // before the mode changes. A mode such as 0040 would not let an ordinary owner open the file
    // for writing afterwards.
    std::ofstream(file, std::ios::binary) << content;
    // Set by chmod because the mode of a newly created file depends on the umask. A failed
    // assertion leaves only this function, so the calling test would run on.
    ASSERT_EQ(::chmod(file.c_str(), mode), 0);
}

TEST(ReadServerPassword, GivesTheFirstLineOfAFileTheWorldHasNoRightTo) {
    // Exactly as many bytes as allowed, with no line end. The limit covers the whole file: the
    // refusals below use the same length plus a line end, 4097 bytes in all, and that is too
    // large.
    const std::string largest(kServerPasswordFileMaxBytes, 'p');
    // The password ends at the first LF or CR, whichever comes first, and nothing else is trimmed
    // or unescaped. So Tide44x, CR, LF gives Tide44x, while blanks before the line end stay part
    // of the password.
    const struct {
        const char* name;
        std::string content;
        mode_t mode;
        std::string password;
    } cases[] = {
        {"a line", "Tide44x harbour\n", 0640, "Tide44x harbour"},
        {"without a line end", "Tide44x", 0640, "Tide44x"},
        {"Windows' line end", "Tide44x\r\n", 0640, "Tide44x"},
        {"an old Mac's line end", "Tide44x\rsecond", 0640, "Tide44x"},
        {"the first of two lines", "Tide44x\nsomething else\n", 0640, "Tide44x"},
        {"blanks at either end, kept", "  Tide 44x \t\n", 0640, "  Tide 44x \t"},
        {"quotes and backslashes as they stand", "it's \\'quoted\\'\n", 0640, "it's \\'quoted\\'"},
        {"the owner's alone", "Tide44x\n", 0600, "Tide44x"},
        {"the owner and the group reading", "Tide44x\n", 0440, "Tide44x"},
        {"the group writing as well", "Tide44x\n", 0660, "Tide44x"},
        {"the largest", largest, 0640, largest},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        Write(folder / "pw", c.content, c.mode);
        // Starts with a text so that a read that appends to the string, or leaves it alone, fails
        // the comparison.
        std::string password = "left over from before";
        const Status read = ReadServerPassword(folder / "pw", password);
        ASSERT_TRUE(read.ok()) << read.error().description;
        EXPECT_EQ(password, c.password);
    }
}

TEST(ReadServerPassword, RefusesAFileThatIsNoSecretOrNoPasswordAndNamesIt) {
    // The last octal digit of a mode holds the rights of everyone outside the owner and the group.
    // It is 4 in 0644, 2 in 0642 and 1 in 0601, so a single one of the three rights is enough for
    // a refusal.
    const struct {
        const char* name;
        std::function<void(const TempFolder&)> lay; // makes "pw" in the folder
        std::string why;                            // after the file's name; "%F" is the file
    } cases[] = {
        {"readable by every user", [](const TempFolder& f) { Write(f / "pw", "hunter22\n", 0644); },
         " gives rights to every user of the machine (mode 0644); nothing was sent to the server. Take them away: "
         "chmod 0640 %F"},
        {"writable by every user", [](const TempFolder& f) { Write(f / "pw", "hunter22\n", 0642); },
         " gives rights to every user of the machine (mode 0642); nothing was sent to the server. Take them away: "
         "chmod 0640 %F"},
        {"searchable by every user", [](const TempFolder& f) { Write(f / "pw", "hunter22\n", 0601); },
         " gives rights to every user of the machine (mode 0601); nothing was sent to the server. Take them away: "
         "chmod 0640 %F"},
        {"a link to a file every user reads",
         [](const TempFolder& f) {
             // The open mode 0604 is on the target, so the rights are judged on the file the link
             // leads to. The message still names the link, and the chmod it suggests follows the
             // link to the target.
             Write(f / "target", "hunter22\n", 0604);
             std::filesystem::create_symlink(f / "target", f / "pw");
         },
         " gives rights to every user of the machine (mode 0604); nothing was sent to the server. Take them away: "
         "chmod 0640 %F"},
        {"empty", [](const TempFolder& f) { Write(f / "pw", "", 0640); }, " holds no password on its first line."},
        {"an empty first line", [](const TempFolder& f) { Write(f / "pw", "\nhunter22\n", 0640); },
         " holds no password on its first line."},
        {"a NUL in the password",
         [](const TempFolder& f) {
             // The literal is split after the NUL because \0 followed directly by 22 would be read
             // as the one octal escape \022. The suffix s keeps the bytes after the NUL, which a
             // plain C string would lose.
             Write(f / "pw",
                   "hunter\0"
                   "22\n"s,
                   0640);
         },
         " holds a NUL byte, which no password may hold; remove it."},
        {"a NUL on a later line", [](const TempFolder& f) { Write(f / "pw", "hunter22\n\0"s, 0640); },
         " holds a NUL byte, which no password may hold; remove it."},
        {"one byte too large",
         [](const TempFolder& f) { Write(f / "pw", std::string(kServerPasswordFileMaxBytes, 'h') + "\n", 0640); },
         " is larger than 4096 bytes; it holds the password alone, on its first line."},
        {"a folder", [](const TempFolder& f) { std::filesystem::create_directory(f / "pw"); },
         " is not a file (a folder or another kind of entry has that name)."},
        {"a link to a folder",
         [](const TempFolder& f) {
             // A link is followed before the kind of entry is decided, so a link to a folder is
             // refused in the same words as a folder.
             std::filesystem::create_directory(f / "target");
             std::filesystem::create_directory_symlink(f / "target", f / "pw");
         },
         " is not a file (a folder or another kind of entry has that name)."},
        // Opened without waiting, so that a writer that never comes cannot hold the program.
        {"a FIFO", [](const TempFolder& f) { ASSERT_EQ(::mkfifo((f / "pw").c_str(), 0640), 0); },
         " is not a file (a folder or another kind of entry has that name)."},
        {"missing", [](const TempFolder&) {}, " cannot be read: no such file or directory."},
        {"a link to nothing", [](const TempFolder& f) { std::filesystem::create_symlink(f / "gone", f / "pw"); },
         " cannot be read: no such file or directory."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        c.lay(folder);
        const auto file = folder / "pw";
        std::string why = c.why;
        // The temporary folder's name is known only now, so the path is filled in here. Each text
        // holds the mark at most once, so one replacement is enough.
        if (const auto at = why.find("%F"); at != std::string::npos) {
            why.replace(at, 2, file.string());
        }
        // A refused read must empty the string, so that a caller who overlooks the status does not
        // go on with an older password.
        std::string password = "left over from before";
        const Status read = ReadServerPassword(file, password);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().number, kServerPasswordFileError);
        EXPECT_EQ(read.error().description, "The server's password file " + file.string() + why);
        // Searches for hunter and not hunter22, so that the case with a NUL in the middle of the
        // password is covered too.
        EXPECT_EQ(read.error().description.find("hunter"), Text::npos);
        EXPECT_EQ(password, "");
        // The check on its own, which hands out no password, must refuse each of these files in
        // the same words as the reading does.
        EXPECT_EQ(CheckServerPasswordFile(file).error().description, read.error().description);
    }
}

TEST(ReadServerPassword, AFileThisAccountMayNotReadIsNamed) {
    // Root reads a file whatever its mode.
    if (RerunAsUnprivilegedUser()) {
        return;
    }
    TempFolder folder;
    // Mode 0040 gives everyone else nothing, so the refusal comes from opening the file and not
    // from the rule about every user's rights. The group's right to read does not help, because
    // for the owner only the owner's digit counts.
    Write(folder / "pw", "hunter22\n", 0040);
    std::string password;
    const Status read = ReadServerPassword(folder / "pw", password);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().description,
              "The server's password file " + (folder / "pw").string() + " cannot be read: permission denied.");
}

// A folder with no server behind it: had the opening asked libpq, it would fail as the server's.
constexpr const char* kNoServer = "host=/nonexistent dbname=users";

TEST(ServerPasswordFileOpening, AnUnusableFileStopsTheOpeningBeforeTheServer) {
    TempFolder folder;
    Write(folder / "pw", "hunter22\n", 0644);
    std::ofstream(folder / "tallowick.ini")
        << "Store=postgresql:" << kNoServer << "\nStorePasswordFile=" << (folder / "pw").string() << "\n";

    Users users;
    // With neither optional argument given, the store and the password file come from
    // tallowick.ini in the folder.
    const UsersStep failed = OpenUsers(UsersRequest{folder.path(), std::nullopt, std::nullopt}, users);
    ASSERT_TRUE(failed.has_value());
    // The reason tells how far the opening got. Had the file been passed over, the server that
    // does not exist would have given ServerUnusable.
    EXPECT_EQ(static_cast<int>(failed->reason), static_cast<int>(UsersReason::PasswordFileUnusable));
    // A search from the end limited to position 0 matches only at the start, so this asks whether
    // the description begins with the file's name.
    EXPECT_EQ(failed->error.description.rfind("The server's password file " + (folder / "pw").string(), 0), 0u)
        << failed->error.description;
    EXPECT_EQ(failed->error.description.find("hunter22"), Text::npos);

    // The same at the table's creation.
    const UsersStep notCreated = CreateServerTable(users);
    // Uses the same users object as the failed opening, so what that opening stored is enough for
    // the creation to look at the file again and stop there too.
    ASSERT_TRUE(notCreated.has_value());
    EXPECT_EQ(static_cast<int>(notCreated->reason), static_cast<int>(UsersReason::PasswordFileUnusable));

    // A connection named on the command line logs in by libpq's own means: the settings'
    // password is for the settings' server alone.
    Users named;
    const UsersStep other = OpenUsers(UsersRequest{folder.path(), std::nullopt, kNoServer}, named);
    ASSERT_TRUE(other.has_value());
    // The settings and the open 0644 file are still in the folder. Getting as far as the server
    // shows that the file was not consulted for a connection named by the caller.
    EXPECT_EQ(static_cast<int>(other->reason), static_cast<int>(UsersReason::ServerUnusable));
    EXPECT_TRUE(named.serverPasswordFile.empty());
}

} // namespace
} // namespace tallowick::testing
