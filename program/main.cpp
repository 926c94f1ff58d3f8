// The program: settings and users read beside the executable while the Qt application starts,
// then Main and the event loop.
#include "app/Main.h"
#include "keeper/KeeperClient.h"
#include "text/SecretMemory.h"
#include "ui/FormLayout.h"
#include "ui/PasswordStyle.h"
#include "ui/QtStartWindows.h"
#include "ui/QtWindowing.h"
#include "ui/StartPreload.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace {

// The folder of the program's own file, known before Qt starts; Qt finds it the same way.
std::optional<std::filesystem::path> ProgramFolder() {
    std::error_code failed;
    const auto program = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) {
        return std::nullopt;
    }
    return program.parent_path();
}

// An argument as a terminal may show it: a control byte written as \xHH cannot drive it.
std::string Shown(std::string_view argument) {
    if (argument.size() > 200) {
        return "(too long)";
    }
    std::string shown;
    for (const char c : argument) {
        const auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", code);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}

bool Set(const char* variable) {
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0';
}

// What the command line and the environment allow before any window: --help and --version
// answer without a display, anything else given is refused, and without a display the
// program says so instead of Qt's abort. The program itself takes no arguments.
std::optional<tallowick::EndStatus> AnswerBeforeWindows(int argc, char* argv[]) {
    using tallowick::EndStatus;
    if (argc > 1) {
        const std::string_view option = argv[1];
        if (argc == 2 && (option == "--help" || option == "-h")) {
            std::printf("Usage: tallowick [--help | --version]\n"
                        "Shows the login of Tallowick over its main window; the user file password.mdb and\n"
                        "the settings tallowick.ini lie beside the program. It takes no other arguments.\n"
                        "Exit status: 0 a normal end, 1 no display, 2 a wrong argument, 3 the user file or\n"
                        "the settings cannot be used, 4 access denied. See tallowick(1).\n");
            return EndStatus::Normal;
        }
        if (argc == 2 && option == "--version") {
            std::printf("tallowick %s\n", TALLOWICK_VERSION);
            return EndStatus::Normal;
        }
        if (argc > 2 && (option == "--help" || option == "-h" || option == "--version")) {
            std::fprintf(stderr, "tallowick: %s takes no further argument (\"%s\")\n", Shown(option).c_str(),
                         Shown(argv[2]).c_str());
            return EndStatus::Usage;
        }
        std::fprintf(stderr, "tallowick: unknown argument \"%s\"; it takes only --help or --version\n",
                     Shown(option).c_str());
        return EndStatus::Usage;
    }
    if (!Set("DISPLAY") && !Set("WAYLAND_DISPLAY") && !Set("QT_QPA_PLATFORM")) {
        std::fprintf(stderr, "tallowick: no display: start it in a graphical session (neither DISPLAY nor "
                             "WAYLAND_DISPLAY is set)\n");
        return EndStatus::NoDisplay;
    }
    return std::nullopt;
}

using SpawnedKeeper = tallowick::Outcome<std::shared_ptr<tallowick::keeper::KeeperConnection>>;

// The keeper beside the program when the users are kept from this process's user, started on
// the main thread: a keeper ends with the thread that started it.
std::optional<SpawnedKeeper> KeeperIfNeeded(const std::filesystem::path& folder) {
    if (!tallowick::keeper::NeedsKeeper(folder)) {
        return std::nullopt;
    }
    return tallowick::keeper::KeeperConnection::Spawn(folder);
}

// The settings and the users as this process may open them: itself, or through its keeper.
tallowick::StartReads ReadUsers(const std::filesystem::path& folder, const std::optional<SpawnedKeeper>& keeper) {
    if (keeper) {
        return tallowick::keeper::ReadThroughKeeper(*keeper);
    }
    return tallowick::ReadBeforeWindows(folder);
}

} // namespace

int main(int argc, char* argv[]) {
    if (const auto answered = AnswerBeforeWindows(argc, argv)) {
        return static_cast<int>(*answered);
    }
    // Before anything is typed: a core of this process would hold the passwords in the clear.
    tallowick::DisableCoreDumps();
    const auto fontConfiguration = tallowick::PreloadFontConfiguration();
    // The settings and the users are read while Qt connects to the display.
    const auto earlyFolder = ProgramFolder();
    std::future<tallowick::StartReads> earlyReads;
    std::optional<SpawnedKeeper> keeper;
    if (earlyFolder) {
        keeper = KeeperIfNeeded(*earlyFolder);
        earlyReads = std::async(std::launch::async, [&] { return ReadUsers(*earlyFolder, keeper); });
    }
    // The menu bar stays in the window; asking the desktop for a global menu bar first costs a
    // session-bus round trip at every start.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication application(argc, argv);
    const auto fontList = tallowick::PreloadFontList();
    const auto sessionBus = tallowick::PreloadSessionBus();
    application.setStyle(new tallowick::AsteriskPasswordStyle);
    tallowick::QtWindowing windowing;
    const std::filesystem::path folder =
        earlyFolder ? *earlyFolder : std::filesystem::path(QCoreApplication::applicationDirPath().toStdU16String());

    tallowick::StartReads reads = earlyReads.valid() ? earlyReads.get() : ReadUsers(folder, KeeperIfNeeded(folder));
    if (!reads.settings) {
        tallowick::ReportUnusableSettings(windowing, reads.settings.error());
        return static_cast<int>(tallowick::EndStatus::UsersUnusable);
    }
    // The menu and the message boxes in the forms' family and size, as the legacy platform's
    // system font had them; the start then loads two font engines, not three.
    application.setFont(tallowick::LegacyFont(false));
    tallowick::AccessModule module(windowing, reads.settings.value(), folder);
    tallowick::QtStartWindows windows(module);
    tallowick::Main(module, windows, std::move(reads.users));
    return application.exec();
}
