// No password, typed or deciphered, and no key phrase ever reaches standard output, standard
// error, a temporary file or any file beside the user file: the login, change-password and
// new-user paths run on real widgets with both streams captured, and tallowick-admin runs as
// a real process on each command that takes a password.
#include "FileState.h"

#include "records/UserRecords.h"
#include "support/RealWidgets.h"
#include "ui/frmChgPassword.h"
#include "ui/frmNewUser.h"
#include "ui/frmPassWord.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

namespace tallowick::testing {
namespace {

namespace fs = std::filesystem;

// Every secret found in the text, in either letter case.
std::vector<std::string> SecretsIn(const std::string& text, const std::vector<std::string>& secrets) {
    // The search runs on an upper-case copy, so "oldsecret7" in the text matches the secret
    // "OLDSECRET7".
    std::string upper = text;
    for (char& c : upper) {
        // The cast matters because the text may be the raw bytes of a database: toupper is
        // undefined for a negative char other than EOF.
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    std::vector<std::string> found;
    // Taken by value, so the caller's list keeps its case; what is returned is in upper case, as
    // "MARINERS LANTERN" for "Mariners Lantern".
    for (std::string secret : secrets) {
        for (char& c : secret) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        // A plain substring search that also looks past zero bytes. An empty secret would match
        // every text, so the lists must not hold one.
        if (upper.find(secret) != std::string::npos) {
            found.push_back(secret);
        }
    }
    return found;
}

// Both streams of this process into a file, and temporary files into a folder of the test's
// own, while it lives.
class CapturedOutput {
public:
    CapturedOutput(const fs::path& output, const fs::path& temporary) {
        // Text still buffered from before belongs to the old streams and would otherwise land in
        // the captured file.
        std::fflush(stdout);
        std::fflush(stderr);
        savedOut_ = dup(STDOUT_FILENO);
        savedErr_ = dup(STDERR_FILENO);
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // Redirecting the descriptors, not the stream objects, also catches what Qt or SQLite
        // write. Both come from one open file and share its offset, so neither stream overwrites
        // the other.
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
        setenv("TMPDIR", temporary.c_str(), 1);
        // SQLite looks at this variable before TMPDIR, so both have to point to the test's folder.
        setenv("SQLITE_TMPDIR", temporary.c_str(), 1);
    }
    ~CapturedOutput() {
        // Flushed before the descriptors go back, so that the last buffered output is still
        // captured and searched.
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(savedOut_, STDOUT_FILENO);
        dup2(savedErr_, STDERR_FILENO);
        close(savedOut_);
        close(savedErr_);
        unsetenv("TMPDIR");
        unsetenv("SQLITE_TMPDIR");
    }

private:
    // Duplicates of the original streams, owned by this object and closed once they are restored.
    int savedOut_;
    int savedErr_;
};

// Clearing first keeps a second entry from being appended to the one before. A box that is not
// found is passed over silently, so the test has to prove by its results that the typing took
// place.
void Type(LegacyForm& form, const char* box, const char* text) {
    auto* edit = form.findChild<QLineEdit*>(QString::fromLatin1(box));
    if (edit != nullptr) {
        edit->setFocus();
        edit->clear();
        edit->insert(QString::fromLatin1(text));
    }
}

// Like Type, does nothing when the name is not found, and Qt ignores a click on a disabled button.
void Click(LegacyForm& form, const char* button) {
    if (auto* target = form.findChild<QPushButton*>(QString::fromLatin1(button))) {
        target->click();
    }
}

// Every file in the folder, and below it, except the user file itself.
std::string FilesBeside(const fs::path& folder, const fs::path& userFile) {
    std::string all;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file() && entry.path() != userFile) {
            // The path goes in with the content, so a secret used in a file name is found too.
            all += entry.path().string() + "\n" + FileBytes(entry.path()) + "\n";
        }
    }
    return all;
}

TEST(Secrets, TheDialogsWriteNoPasswordAnywhere) {
    ModuleFixture fixture({{"ADMIN", "THE ADMIN", ValidPasswordText("OLDSECRET7", "5")}});
    TempFolder scratch;
    const fs::path output = scratch / "output.txt";
    fs::create_directory(scratch / "tmp");
    const std::vector<std::string> secrets{"OLDSECRET7", "WRONGGUESS3", "NEWSECRET8", "GUESTSECRET9",
                                           fixture.module.settings.KeyPhrase};
    // Declared outside the block so that the boxes outlive the capture.
    std::vector<ShownBox> boxes;
    {
        // The capture ends with this block, before any expectation, so that failure messages reach
        // the real streams and the output file is complete when it is read.
        CapturedOutput captured(output, scratch / "tmp");
        {
            frmPassWord login(fixture.module, nullptr);
            RunModal(login, [&] {
                Type(login, "txtID", "admin");
                Type(login, "txtPwd", "wrongguess3");
                Click(login, "cmdOK");
                Type(login, "txtPwd", "oldsecret7");
                Click(login, "cmdOK");
            });
        }
        {
            frmChgPassword change(fixture.module, nullptr);
            RunModal(change, [&] {
                Type(change, "txtOldPwd", "oldsecret7");
                Type(change, "txtNewPwd", "newsecret8");
                Click(change, "cmdOk");
                Type(change, "txtNewPwd", "newsecret8");
                Click(change, "cmdOk");
            });
        }
        fixture.module.CurrentUserID = "ADMIN";
        ReadUser(fixture.module, true, fixture.module.CurrentUserID);
        {
            frmNewUser add(fixture.module, nullptr);
            RunModal(add, [&] {
                Type(add, "txtName", "a guest");
                Type(add, "txtID", "guest");
                Type(add, "txtPwd", "guestsecret9");
                Click(add, "cmdOK");
                Type(add, "txtPwd", "guestsecret9");
                Click(add, "cmdOK");
            });
        }
        Text info = "GUEST";
        // Reading the new user back while the streams are still captured puts this read under the
        // search as well.
        ReadUser(fixture.module, false, info);
        boxes = fixture.windowing.boxes;
    }
    // The paths ran: the wrong guess was refused, both writes were confirmed.
    int confirmed = 0;
    for (const auto& box : boxes) {
        confirmed += box.title == "Update OK";
    }
    // One from the changed password and one from the new user. Without this count a dialog that
    // did nothing would pass, as it would leave no secret to find.
    EXPECT_EQ(confirmed, 2);
    EXPECT_EQ(ReadFileState(fixture.UserFile()).users.size(), 2u);
    EXPECT_EQ(SecretsIn(FileBytes(output), secrets), std::vector<std::string>{}) << FileBytes(output);
    // The empty path excludes no file, so everything in the temporary folder is searched.
    EXPECT_EQ(SecretsIn(FilesBeside(scratch / "tmp", {}), secrets), std::vector<std::string>{});
    EXPECT_EQ(SecretsIn(FilesBeside(fixture.folder.path(), fixture.UserFile()), secrets), std::vector<std::string>{});
    // The user file holds the passwords enciphered only, and not the key phrase.
    EXPECT_EQ(SecretsIn(FileBytes(fixture.UserFile()), secrets), std::vector<std::string>{});
    // No message box showed a password either.
    for (const auto& box : boxes) {
        EXPECT_EQ(SecretsIn(box.prompt + " " + box.title, secrets), std::vector<std::string>{}) << box.prompt;
    }
}

TEST(Secrets, TallowickAdminWritesNoPasswordAnywhere) {
    const fs::path admin = fs::path(TALLOWICK_BUILD_DIR) / "tallowick-admin";
    if (!fs::exists(admin)) {
        GTEST_SKIP() << "tallowick-admin is not built";
    }
    TempFolder folder;
    const fs::path file = folder / "password.mdb";
    fs::create_directory(folder / "tmp");
    const std::vector<std::string> secrets{"FIRSTSECRET1", "ADDEDSECRET2",    "CHANGEDSECRET3",
                                           "BATCHSECRET4", "MISMATCHSECRET5", "Mariners Lantern"};
    // The order matters, as later runs use the users that earlier ones made. CLERK is added before
    // its password changes, and BATCHER comes from the batch and is deleted at the end. In two
    // runs the repeated password differs from the first, so a refused entry is searched for as
    // well.
    const struct {
        const char* command;
        const char* input;
    } runs[] = {
        {"init", "the admin\nadmin\nfirstsecret1\nfirstsecret1\n"},
        {"add", "a clerk\nclerk\n2\naddedsecret2\naddedsecret2\n"},
        {"add", "a guest\nguest\n1\nmismatchsecret5\nsomethingelse\n"},
        {"passwd CLERK", "changedsecret3\nchangedsecret3\n"},
        {"passwd CLERK", "mismatchsecret5\nchangedsecret3\n"},
        {"batch", "BATCHER:A BATCHER:3:batchsecret4\n"},
        {"list", ""},
        {"list --json", ""},
        {"check", ""},
        {"expire CLERK", ""},
        {"delete --yes BATCHER", ""},
    };
    std::string all;
    for (const auto& run : runs) {
        // The stream is a temporary that closes at the end of the statement, so the shell finds
        // the whole input on disk.
        std::ofstream(folder / "input.txt") << run.input;
        // The command is left unquoted so that the shell splits "passwd CLERK" into two arguments,
        // while the paths are quoted. Standard error follows standard output into the file, which
        // each run overwrites.
        const std::string command = "TMPDIR='" + (folder / "tmp").string() + "' '" + admin.string() + "' " +
                                    run.command + " --file '" + file.string() + "' < '" +
                                    (folder / "input.txt").string() + "' > '" + (folder / "output.txt").string() +
                                    "' 2>&1";
        const int status = std::system(command.c_str());
        const std::string output = FileBytes(folder / "output.txt");
        all += output;
        // The exit code is printed and not asserted; the number of users at the end shows whether
        // the runs did their work.
        std::printf("secrets: tallowick-admin %s: exit %d\n", run.command, WEXITSTATUS(status));
        EXPECT_EQ(SecretsIn(output, secrets), std::vector<std::string>{}) << run.command << ":\n" << output;
    }
    // These two are the test's own files. With them gone the folder search sees what the tool
    // left, and each output was already searched in its round.
    fs::remove(folder / "input.txt");
    fs::remove(folder / "output.txt");
    const auto users = ReadFileState(file).users;
    // ADMIN and CLERK remain: the guest's passwords did not match, and BATCHER was deleted. On a
    // failure the collected output of all runs is shown.
    EXPECT_EQ(users.size(), 2u) << all;
    EXPECT_EQ(SecretsIn(FilesBeside(folder.path(), file), secrets), std::vector<std::string>{});
    EXPECT_EQ(SecretsIn(FileBytes(file), secrets), std::vector<std::string>{});
}

} // namespace
} // namespace tallowick::testing
