// The tool on a real pseudo-terminal: prompts, passwords read without echo, and Yes/No
// questions answered at the keyboard.
#include "AdminExpect.h"
#include "AdminRunner.h"

#include "records/NewUserRules.h"
#include "support/TempFolder.h"
#include "support/UserFileFixture.h"

#include <gtest/gtest.h>

#include <fstream>

#include <csignal>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tallowick::testing {
namespace {

// The child's side is a terminal; reads block until the expected text has arrived, so the
// test needs no waits of its own. A program that stops answering fails the step with its
// transcript instead of hanging the suite.
class TerminalSession {
public:
    // The argument strings are built before the fork, so the child only has to point at them.
    // forkpty gives the child the terminal as its standard input, output and error, and leaves the
    // parent the controlling side in fd_. The child never returns from this constructor: it either
    // becomes the tool or exits.
    explicit TerminalSession(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{AdminBinary().string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        pid_ = forkpty(&fd_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            std::vector<char*> args;
            // execv takes pointers to writable characters, so the loop needs non-const references.
            // The pointers lead into argv, which must not change after this.
            for (auto& argument : argv) {
                args.push_back(argument.data());
            }
            args.push_back(nullptr);
            setenv("LC_ALL", "C", 1);
            execv(args[0], args.data());
            // Reached only when execv fails. _exit skips the exit handlers and buffered output
            // copied from the test process; Finish() then reports 127.
            _exit(127);
        }
    }
    // Cleans up after a step whose failed ASSERT left the test before Finish(). After Finish()
    // both members are -1 and nothing happens here. The waitpid after the kill reaps the child, so
    // no zombie stays behind.
    ~TerminalSession() {
        if (fd_ >= 0) {
            close(fd_);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Everything up to and including `text`; false when the program ended first or went
    // quiet for longer than any step takes.
    bool WaitFor(const std::string& text) {
        // The limit applies to each silence and not to the whole wait: every piece of output that
        // arrives starts it anew.
        constexpr int quietLimitMs = 30'000;
        // The search starts at seen_, so a prompt met earlier cannot satisfy a later wait for the
        // same text. It covers everything since then and not just the newest piece, so a text
        // split between two reads is still found.
        while (transcript_.find(text, seen_) == std::string::npos) {
            pollfd ready{fd_, POLLIN, 0};
            // 0 means that the time ran out, a negative result that poll failed; both end the
            // wait.
            if (poll(&ready, 1, quietLimitMs) <= 0) {
                return false;
            }
            char buffer[256];
            const ssize_t got = read(fd_, buffer, sizeof buffer);
            // When the child has closed its side, Linux reports an error on the controlling side
            // rather than an end of file, so both count as the end of the program's output.
            if (got <= 0) {
                return false;
            }
            transcript_.append(buffer, static_cast<std::size_t>(got));
        }
        // Moves just past the match and leaves later output for the next wait. With "Name: " as
        // the first output, seen_ goes from 0 to 6.
        seen_ = transcript_.find(text, seen_) + text.size();
        return true;
    }
    // The bytes arrive as keystrokes, so the terminal itself handles echo, Ctrl-C and Ctrl-D. A
    // failed ASSERT leaves only this method; the calling test goes on.
    void Type(const std::string& line) { ASSERT_EQ(write(fd_, line.data(), line.size()), (ssize_t)line.size()); }

    // Collects the remaining output, then the exit code. The transcript is complete only after
    // this call, so checks that a text is absent belong behind it.
    int Finish() {
        // Waits for a NUL byte, which the tool's text output does not contain, so the call reads
        // on until the program ends or goes quiet. An empty string would be found at once and read
        // nothing.
        WaitFor(std::string(1, '\0'));
        if (fd_ >= 0) {
            // Closing before waitpid hangs up the terminal, so a program still waiting at a prompt
            // gets SIGHUP and does not keep waitpid blocked.
            close(fd_);
            fd_ = -1;
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        // Keeps the destructor from killing a process number that the system may have given to
        // another process by then.
        pid_ = -1;
        // A program ended by a signal has no exit code and yields -1; the Ctrl-C test relies on
        // that.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    const std::string& transcript() const { return transcript_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string transcript_;
    // Offset in transcript_ just behind the last text WaitFor found.
    std::size_t seen_ = 0;
};

TEST(TerminalTest, InitAsksForEachEntryAndNeverEchoesThePassword) {
    TempFolder folder;
    const auto file = (folder / "password.mdb").string();
    TerminalSession terminal({"init", "--file", file});
    const struct {
        const char* prompt;
        const char* typed;
    } steps[] = {{"Name: ", "Tty Admin\n"},
                 {"ID: ", "ttyadm\n"},
                 {"Password: ", "Hidden77\n"},
                 {"Password again: ", "hidden77\n"}};
    // The second password differs from the first in case only and is still accepted.
    for (const auto& [prompt, typed] : steps) {
        ASSERT_TRUE(terminal.WaitFor(prompt)) << terminal.transcript();
        terminal.Type(typed);
    }
    EXPECT_EQ(terminal.Finish(), 0) << terminal.transcript();
    EXPECT_NE(terminal.transcript().find("Update OK: Updates were successfull."), std::string::npos);
    // Leaving out the first letter catches both typed spellings, "Hidden77" and "hidden77"; the
    // next check covers the upper-cased form.
    EXPECT_EQ(terminal.transcript().find("idden77"), std::string::npos) << terminal.transcript();
    EXPECT_EQ(terminal.transcript().find("IDDEN77"), std::string::npos);
    const auto users = ReadUserFile(file);
    ASSERT_EQ(users.size(), 1u);
    EXPECT_EQ(users[0].id, "TTYADM");
    // Eight characters of password and three for "|5|" make 11. The dates behind them depend on
    // the day of the run and are not compared.
    EXPECT_EQ(users[0].passwordText.substr(0, 11), "HIDDEN77|5|");
}

TEST(TerminalTest, DeleteAsksAtTheKeyboardAndOnlyYesDeletes) {
    TempFolder folder;
    const auto file = (folder / "password.mdb").string();
    WriteUserFile(file, {{"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026|1/31/2027"},
                         {"JSMITH", "JOHN SMITH", "HARBOUR1|2|11/2/2026|1/31/2027"}});
    const std::string question = "Delete User: Do you really wish to delete User JSMITH, JOHN SMITH [y/N] ";
    // The rows share one file, so their order matters: both refusals must leave the two records in
    // place before "y" removes one.
    const struct {
        const char* answer;
        int exitCode;
        std::size_t usersLeft;
    } answers[] = {{"\n", 1, 2}, {"n\n", 1, 2}, {"y\n", 0, 1}};
    for (const auto& [answer, exitCode, usersLeft] : answers) {
        TerminalSession terminal({"delete", "--file", file, "jsmith"});
        ASSERT_TRUE(terminal.WaitFor(question)) << terminal.transcript();
        terminal.Type(answer);
        EXPECT_EQ(terminal.Finish(), exitCode) << terminal.transcript();
        EXPECT_EQ(ReadUserFile(file).size(), usersLeft);
    }
}

struct Step {
    const char* awaited; // the prompt or message that must come first
    const char* typed;   // nothing: only wait
};

// An ASSERT in a helper leaves only the helper, so callers wrap Play in ASSERT_NO_FATAL_FAILURE to
// stop the test as well.
void Play(TerminalSession& terminal, const std::vector<Step>& steps) {
    for (const auto& [awaited, typed] : steps) {
        ASSERT_TRUE(terminal.WaitFor(awaited)) << terminal.transcript();
        if (typed != nullptr) {
            terminal.Type(typed);
        }
    }
}

// At the keyboard each entry is refused as soon as it is typed, with the same text as from
// standard input, and asked again; the command goes on to its end.
TEST(TerminalTest, AnEntryThatBreaksARuleIsRefusedAtOnceAndAskedAgain) {
    // The terminal turns each line feed the tool writes into "\r\n". The string must outlive the
    // steps, which keep only its c_str() pointer.
    const std::string barRefused = std::string("tallowick-admin: ") + kBarInPasswordMessage + "\r\nPassword: ";
    TempFolder folder;
    const auto file = (folder / "password.mdb").string();
    WriteUserFile(file, {{"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026|1/31/2099"}});
    // Each refusal is awaited together with the prompt that follows it, which proves that the same
    // question comes again directly. After a mismatch that is the first password prompt, not the
    // second.
    const std::vector<Step> steps = {
        {"Name: ", "\n"},
        {"tallowick-admin: User Name is required.\r\nName: ", "Mary Major\n"},
        {"ID: ", "mm\n"},
        {"tallowick-admin: User ID too short - minimum is  3 characters.\r\nID: ", "mmajor\n"},
        {"Level (1-5): ", "7\n"},
        {"tallowick-admin: The level must be one of 1 to 5.\r\nLevel (1-5): ", "3\n"},
        {"Password: ", "tide\n"},
        {"tallowick-admin: Password too short - minimum is  6 characters.\r\nPassword: ", "tide|44\n"},
        {barRefused.c_str(), "Tide44x\n"},
        {"Password again: ", "Tide44y\n"},
        {"tallowick-admin: Sorry - entries do not match\r\nPassword: ", "Tide44x\n"},
        {"Password again: ", "tide44X\n"},
        {"Update OK: Updates were successfull.", nullptr},
    };
    TerminalSession terminal({"add", "--file", file});
    ASSERT_NO_FATAL_FAILURE(Play(terminal, steps));
    EXPECT_EQ(terminal.Finish(), 0) << terminal.transcript();
    // "ide44" is common to "Tide44x", "Tide44y" and "tide44X", whatever the case of the first
    // letter.
    EXPECT_EQ(terminal.transcript().find("ide44"), std::string::npos) << terminal.transcript();
    const auto users = ReadUserFile(file);
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[1].id, "MMAJOR");
    EXPECT_EQ(users[1].passwordText.substr(0, 10), "TIDE44X|3|");
}

// Ctrl-D at a prompt echoes no line break; the message must not run on after the prompt.
TEST(TerminalTest, TheEndOfInputAtAPromptPutsTheMessageOnALineOfItsOwn) {
    const struct {
        std::vector<std::string> arguments;
        std::vector<Step> steps;
        const char* message;
    } cases[] = {
        {{"init"},
         {{"Name: ", "Tty Admin\n"}, {"ID: ", "ttyadm\n"}, {"Password: ", "\x04"}},
         "Password: \r\ntallowick-admin: standard input ended before the password line"},
        {{"init"}, {{"Name: ", "\x04"}}, "Name: \r\ntallowick-admin: standard input ended before the name line"},
        {{"rekey"},
         {{"New key phrase: ", "Harbour Light\n"}, {"New key phrase again: ", "\x04"}},
         "New key phrase again: \r\ntallowick-admin: standard input ended before the key phrase again line"},
    };
    // "\x04" is Ctrl-D, which on an empty line gives the program an end of input. Each expected
    // message begins with the prompt, so the line break is checked right behind it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        TempFolder folder;
        const auto file = (folder / "password.mdb").string();
        // Rekey works on an existing user file, while init starts without one.
        if (c.arguments[0] == "rekey") {
            WriteUserFile(file, {{"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026|1/31/2099"}});
            // Rekey writes only settings that a program reads for the file.
            std::ofstream(folder / "tallowick.ini") << "";
        }
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--file", file});
        TerminalSession terminal(arguments);
        ASSERT_NO_FATAL_FAILURE(Play(terminal, c.steps));
        EXPECT_EQ(terminal.Finish(), 2) << terminal.transcript();
        EXPECT_NE(terminal.transcript().find(c.message), std::string::npos) << terminal.transcript();
    }
}

// Ctrl-C at a hidden prompt ends the tool by the signal; the echo comes back and the shell's
// next prompt starts on a line of its own.
TEST(TerminalTest, AnInterruptAtAHiddenPromptEndsItsLine) {
    TempFolder folder;
    TerminalSession terminal({"init", "--file", (folder / "password.mdb").string()});
    // The terminal turns "\x03" into SIGINT for the tool, which can receive it because forkpty
    // made this its controlling terminal.
    ASSERT_NO_FATAL_FAILURE(
        Play(terminal, {{"Name: ", "Tty Admin\n"}, {"ID: ", "ttyadm\n"}, {"Password: ", "Hid\x03"}}));
    EXPECT_EQ(terminal.Finish(), -1) << "ended by SIGINT";
    const std::string& transcript = terminal.transcript();
    // Without this guard a shorter transcript would make the unsigned subtraction below wrap
    // round. "Password: " has 10 characters and the line break two, hence 12.
    ASSERT_GE(transcript.size(), 12u);
    // The transcript must end here, so neither the typed "Hid" nor a "^C" may follow the prompt.
    EXPECT_EQ(transcript.substr(transcript.size() - 12), "Password: \r\n") << transcript;
    EXPECT_FALSE(std::filesystem::exists(folder / "password.mdb"));
}

TEST(TerminalTest, RekeyAsksForThePhraseTwiceWithoutEcho) {
    TempFolder folder;
    const auto file = (folder / "password.mdb").string();
    WriteUserFile(file, {{"ADMIN", "SYSTEM ADMINISTRATOR", "LANTERN9|5|11/2/2026|1/31/2099"}});
    std::ofstream(folder / "tallowick.ini") << "";
    const std::vector<Step> steps = {
        {"New key phrase: ", "\n"},
        {"tallowick-admin: the key phrase cannot be empty\r\nNew key phrase: ", "Harbour Light\n"},
        {"New key phrase again: ", "Harbour Lite\n"},
        {"tallowick-admin: Sorry - entries do not match\r\nNew key phrase: ", "Harbour Light\n"},
        {"New key phrase again: ", "Harbour Light\n"},
        {"1 records enciphered with the new key phrase", nullptr},
    };
    TerminalSession terminal({"rekey", "--file", file});
    ASSERT_NO_FATAL_FAILURE(Play(terminal, steps));
    EXPECT_EQ(terminal.Finish(), 0) << terminal.transcript();
    // All phrases typed here, the mismatched one included, begin with "Harbour", so one search
    // covers them.
    EXPECT_EQ(terminal.transcript().find("Harbour"), std::string::npos) << terminal.transcript();
    // Reading with the new phrase must give back the old text unchanged: rekey alters the
    // encipherment and not the record.
    EXPECT_EQ(ReadUserFile(file, "Harbour Light").at(0).passwordText, "LANTERN9|5|11/2/2026|1/31/2099");
}

} // namespace
} // namespace tallowick::testing
