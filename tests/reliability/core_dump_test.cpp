// Neither program can leave a core dump with the passwords in it: both turn dumps off before
// anything is typed. Each runs as a real process, started with core dumps allowed, and is
// looked at through /proc while it waits for input (the tool for the first entry, the program
// in its box about the missing user file).
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace tallowick::testing {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

// Root owns the files in /proc/PID of a process that is not dumpable; so the child must run as
// someone else to tell the two apart, which only a test running as root can arrange.
uid_t ChildUser() {
    return ::geteuid() == 0 ? kNobody : ::geteuid();
}

// Started with dumps allowed as far as this process may allow them: the program must turn
// them off. The child inherits the limit, so this process raises its own while it starts one.
class WaitingChild {
public:
    explicit WaitingChild(const std::vector<std::string>& arguments) : child_(Start(arguments)) {}

    pid_t pid() const { return child_->pid(); }

private:
    static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments) {
        struct rlimit core {};
        ::getrlimit(RLIMIT_CORE, &core);
        const struct rlimit before = core;
        core.rlim_cur = core.rlim_max;
        ::setrlimit(RLIMIT_CORE, &core);
        ChildOptions options;
        options.dropVariables = {"QT_QPA_PLATFORM="};
        options.setVariables = {"QT_QPA_PLATFORM=offscreen"};
        options.asUnprivilegedUser = ::geteuid() == 0;
        auto child = std::make_unique<ChildProcess>(arguments, options);
        ::setrlimit(RLIMIT_CORE, &before);
        return child;
    }

    // Its standard input stays open, so that it waits; it is killed at the end.
    std::unique_ptr<ChildProcess> child_;
};

// The soft and hard "Max core file size" of /proc/PID/limits, as written there.
std::string CoreLimit(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max core file size", 0) == 0) {
            std::istringstream fields(line.substr(std::string("Max core file size").size()));
            std::string soft;
            std::string hard;
            fields >> soft >> hard;
            return soft + " " + hard;
        }
    }
    return "";
}

uid_t ProcOwner(pid_t pid) {
    struct stat state {};
    return ::stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &state) == 0 ? state.st_uid
                                                                                     : static_cast<uid_t>(-1);
}

TEST(CoreDumps, AreOffInBothProgramsBeforeAnythingIsTyped) {
    TempFolder folder;
    // The other user must reach the programs and its folder.
    ::chmod(folder.path().c_str(), 0755);
    const fs::path program = folder / "tallowick";
    fs::copy_file(TALLOWICK_PROGRAM, program);
    const struct {
        const char* what;
        std::vector<std::string> arguments;
    } cases[] = {
        {"tallowick-admin waiting for the first entry",
         {std::string(TALLOWICK_BUILD_DIR) + "/tallowick-admin", "init", "--file", (folder / "new.mdb").string()}},
        {"tallowick showing its missing-file box", {program.string()}},
    };
    for (const auto& c : cases) {
        WaitingChild child(c.arguments);
        ASSERT_GT(child.pid(), 0) << c.what;
        std::string limit;
        uid_t owner = ChildUser();
        // The state to see comes with the program's first line; before exec the child still
        // has what the test gave it.
        for (int i = 0; i < 200 && (limit != "0 0" || owner == ChildUser()); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
            limit = CoreLimit(child.pid());
            owner = ProcOwner(child.pid());
        }
        EXPECT_EQ(limit, "0 0") << c.what;
        EXPECT_EQ(owner, 0u) << c.what << ": a dumpable process owns its /proc entries";
        int status = 0;
        EXPECT_EQ(::waitpid(child.pid(), &status, WNOHANG), 0) << c.what << ": it ended instead of waiting";
    }
}

} // namespace
} // namespace tallowick::testing
