// Child processes the tests start: run to the end, or kept running and talked to.
#include "support/ChildProcess.h"

#include "support/TempFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <optional>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Defined by the C library; POSIX leaves its declaration to the program.
extern char** environ;

namespace tallowick::testing {
namespace {

// Entries are whole "NAME=value" texts, so "LANG=" matches only LANG and spares LANGUAGE, while
// "LC_" matches LC_ALL and LC_CTYPE alike.
bool StartsWithAny(const std::string& entry, const std::vector<std::string>& prefixes) {
    for (const std::string& prefix : prefixes) {
        // Searching backwards from position 0 can match only at the start, so the rest of a long
        // entry is not scanned.
        if (entry.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return false;
}

// Makes the null-ended array that exec takes. The pointers lead into the strings themselves, so
// they hold only while the vector is neither changed nor destroyed.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) {
        pointers.push_back(text.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// Used between fork and exec, where only async-signal-safe calls such as write are allowed: a
// stream or malloc could wait on a lock held by a thread the child does not have.
void WriteMessage(const char* text) {
    (void)!::write(STDERR_FILENO, text, std::strlen(text));
}

// Follows the shell's convention: exit(3) gives 3, and a child ended by SIGKILL gives 128 + 9 =
// 137.
int ExitCode(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

} // namespace

// What a child needs, all built before the fork, which leaves the child one thread.
class ChildLaunch {
public:
    // Each failure sets error_ and returns before argv_ and envp_ are filled, so Exec may be
    // called only when error() is empty.
    ChildLaunch(const std::vector<std::string>& command, const ChildOptions& options)
        : unprivileged_(options.asUnprivilegedUser), arguments_(command) {
        if (command.empty()) {
            error_ = "no command";
            return;
        }
        if (unprivileged_) {
            const passwd* nobody = ::getpwnam("nobody");
            if (nobody == nullptr || ::geteuid() != 0) {
                error_ = "no user nobody, or not running as root";
                return;
            }
            user_ = nobody->pw_uid;
            group_ = nobody->pw_gid;
            // The folder lives as long as this object, which therefore has to outlast the child
            // that uses it as its home.
            home_.emplace();
            folder_ = home_->path().string();
            if (::chown(folder_.c_str(), user_, group_) != 0) {
                error_ = "cannot give " + folder_ + " to nobody: " + std::strerror(errno);
                return;
            }
        }
        std::vector<std::string> dropped = options.dropVariables;
        if (unprivileged_) {
            environment_ = {"HOME=" + folder_, "TMPDIR=" + folder_};
            // The inherited HOME and TMPDIR are left out, so the child does not get two entries
            // for one name.
            dropped.insert(dropped.end(), {"HOME=", "TMPDIR="});
        }
        for (char** variable = environ; *variable != nullptr; ++variable) {
            if (!StartsWithAny(*variable, dropped)) {
                environment_.push_back(*variable);
            }
        }
        // Nothing inherited is replaced here. A caller who wants to change a variable also names
        // it in dropVariables, or the child gets both entries.
        environment_.insert(environment_.end(), options.setVariables.begin(), options.setVariables.end());
        // Taken last, because adding to the vectors could move the strings and leave these
        // pointers dangling.
        envp_ = Pointers(environment_);
        argv_ = Pointers(arguments_);
    }

    // Empty when the child can be started.
    const std::string& error() const { return error_; }

    // In the child, its standard files in place: becomes nobody when asked, then starts the program.
    [[noreturn]] void Exec() {
        // The groups go first and the user last, since after setuid the process no longer has the
        // right to change its groups. Entering the folder comes after that, with the rights of
        // nobody.
        if (unprivileged_ && (::setgroups(0, nullptr) != 0 || ::setgid(group_) != 0 || ::setuid(user_) != 0 ||
                              ::geteuid() != user_ || ::chdir(folder_.c_str()) != 0)) {
            WriteMessage("cannot become the user nobody\n");
            ::_exit(126);
        }
        ::execvpe(argv_[0], argv_.data(), envp_.data());
        // Reached only when execvpe failed, since it does not return otherwise. Leaving by _exit
        // skips the exit handlers and stream buffers copied from the parent, and 127 is the
        // shell's code for a command that was not found.
        WriteMessage(unprivileged_ ? "cannot start the program as the user nobody\n" : "cannot start the program\n");
        ::_exit(127);
    }

private:
    bool unprivileged_;
    uid_t user_ = 0;
    gid_t group_ = 0;
    std::optional<TempFolder> home_;
    std::string folder_;
    std::string error_;
    std::vector<std::string> environment_;
    std::vector<std::string> arguments_;
    // Points into environment_, as argv_ does into arguments_, so a copy of this object would
    // still point at the strings of the first.
    std::vector<char*> envp_;
    std::vector<char*> argv_;
};

ChildResult RunChild(const std::vector<std::string>& command, const ChildOptions& options) {
    ChildResult result;
    ChildLaunch launch(command, options);
    if (!launch.error().empty()) {
        result.err = launch.error();
        return result;
    }
    // The standard files stay this process's: the child gets them already open.
    TempFolder io;
    // The temporary stream is closed at the end of the statement, so all the input is in the file
    // before the child's descriptor is opened. With files instead of pipes, a child that writes a
    // lot never blocks on a parent that only waits.
    std::ofstream(io / "in", std::ios::binary) << options.input;
    const std::filesystem::path outFile = options.output.empty() ? io / "out" : options.output;

    // The three descriptors close on exec, but the copies dup2 makes do not, so the program starts
    // with just its standard files from here.
    const int in = ::open((io / "in").c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open((io / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (in < 0 || out < 0 || err < 0) {
        result.err = std::string("cannot open the child's standard files: ") + std::strerror(errno);
        for (const int fd : {in, out, err}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return result;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(options.mergeErrors ? out : err, STDERR_FILENO);
        // Never returns, so the child cannot run on into the parent's code below. With mergeErrors
        // both outputs share one open file and its offset, which keeps their text in the order
        // written.
        launch.Exec();
    }
    for (const int fd : {in, out, err}) {
        ::close(fd);
    }
    if (child < 0) {
        result.err = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    // Polled rather than waited on, so that a program that hangs ends at the timeout.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeoutMilliseconds);
    auto pause = std::chrono::microseconds(100);
    int status = 0;
    for (;;) {
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) {
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timedOut = true;
            ::kill(child, SIGKILL);
            // SIGKILL cannot be ignored, so this wait ends soon. It also reaps the child and fills
            // status, which makes the exit code 137 beside timedOut.
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(pause);
        // Doubles from 100 microseconds up to 10 milliseconds, so a short program is noticed at
        // once and a long one costs little polling.
        pause = std::min(pause * 2, std::chrono::microseconds(10000));
    }
    result.exitCode = ExitCode(status);
    result.out = options.output.empty() ? FileBytes(io / "out") : std::string();
    result.err = FileBytes(io / "err");
    return result;
}

// After any failure here pid_ is not positive, so started() is false and Kill and Wait do nothing.
ChildProcess::ChildProcess(const std::vector<std::string>& arguments, const ChildOptions& options)
    : launch_(std::make_unique<ChildLaunch>(arguments, options)) {
    if (!launch_->error().empty()) {
        return;
    }
    int out[2];
    int in[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    if (pipe2(in, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(in[0], STDIN_FILENO);
        launch_->Exec();
    }
    // The parent gives up the child's ends. If it kept out[1], reading would never come to the end
    // of the output, because a writer would still be open.
    close(out[1]);
    close(in[0]);
    output_ = out[0];
    input_ = in[1];
    // Without a child both pipes are useless; the -1 keeps the destructor from closing them a
    // second time.
    if (pid_ < 0) {
        close(output_);
        close(input_);
        output_ = input_ = -1;
    }
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !reaped_) {
        // Killed before the wait, which could otherwise last as long as the child chooses to run.
        Kill();
        Wait();
    }
    if (output_ >= 0) {
        close(output_);
    }
    CloseInput();
}

// Adds one chunk to buffer_. False means a timeout, an interrupted call or the end, but only the
// end or a read error sets ended_, so a caller may try again after a timeout.
bool ChildProcess::Fill(int timeoutMilliseconds) {
    if (ended_ || output_ < 0) {
        return false;
    }
    pollfd ready{output_, POLLIN, 0};
    const int polled = poll(&ready, 1, timeoutMilliseconds);
    if (polled <= 0) {
        return false;
    }
    char chunk[4096];
    const ssize_t got = read(output_, chunk, sizeof chunk);
    if (got <= 0) {
        ended_ = got == 0 || errno != EINTR;
        return false;
    }
    buffer_.append(chunk, static_cast<size_t>(got));
    return true;
}

bool ChildProcess::ReadLine(std::string& line, int timeoutMilliseconds) {
    // Each chunk read brings at least one byte, so the count of reads is bounded by the
    // output's size; the wait is bounded by the timeout of each read.
    for (int reads = 0; reads < 100000; ++reads) {
        // With "ab\ncd" in the buffer the line is "ab", and "cd" stays for a later call, which
        // completes it once more output arrives. A timeout loses nothing for the same reason.
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return true;
        }
        if (!Fill(timeoutMilliseconds)) {
            return false;
        }
    }
    return false;
}

std::vector<std::string> ChildProcess::ReadRemainingLines(int timeoutMilliseconds) {
    std::vector<std::string> lines;
    std::string line;
    while (lines.size() < 10000000 && ReadLine(line, timeoutMilliseconds)) {
        lines.push_back(line);
    }
    // A last line cut off by the kill is not a line the child finished.
    buffer_.clear();
    return lines;
}

bool ChildProcess::Write(const std::string& text) {
    size_t done = 0;
    // A pipe may take only part of the text, so each turn goes on from done. An interrupted write
    // adds nothing and is tried again.
    for (int tries = 0; tries < 100000 && input_ >= 0 && done < text.size(); ++tries) {
        const ssize_t wrote = write(input_, text.data() + done, text.size() - done);
        if (wrote < 0 && errno != EINTR) {
            return false;
        }
        done += wrote > 0 ? static_cast<size_t>(wrote) : 0;
    }
    return done == text.size();
}

void ChildProcess::CloseInput() {
    if (input_ >= 0) {
        close(input_);
        // Marks the pipe as closed, so a second call or the destructor does nothing and Write
        // returns false for any text that is not empty.
        input_ = -1;
    }
}

void ChildProcess::Kill(int signal) {
    // Once the child is reaped the system may give its number to another process, which must not
    // get the signal.
    if (pid_ > 0 && !reaped_) {
        kill(pid_, signal);
    }
}

// Waits only the first time; later calls return the stored status. It is the raw value of waitpid,
// to be read with WIFEXITED and its relatives, not an exit code.
int ChildProcess::Wait() {
    if (pid_ > 0 && !reaped_) {
        for (int tries = 0; tries < 1000 && waitpid(pid_, &status_, 0) < 0 && errno == EINTR; ++tries) {
        }
        reaped_ = true;
    }
    return status_;
}

} // namespace tallowick::testing
