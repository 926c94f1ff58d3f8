// The program: settings and users read beside the executable while the Qt application starts,
// then Main and the event loop.
#include "app/Main.h"
#include "text/SecretMemory.h"
#include "ui/FormLayout.h"
#include "ui/PasswordStyle.h"
#include "ui/QtStartWindows.h"
#include "ui/QtWindowing.h"
#include "ui/StartPreload.h"

#include <QApplication>

#include <filesystem>
#include <future>
#include <optional>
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

} // namespace

int main(int argc, char* argv[]) {
    // Before anything is typed: a core of this process would hold the passwords in the clear.
    tallowick::DisableCoreDumps();
    const auto fontConfiguration = tallowick::PreloadFontConfiguration();
    // The settings and the users are read while Qt connects to the display.
    const auto earlyFolder = ProgramFolder();
    std::future<tallowick::StartReads> earlyReads;
    if (earlyFolder) {
        earlyReads = std::async(std::launch::async, tallowick::ReadBeforeWindows, *earlyFolder);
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

    tallowick::StartReads reads = earlyReads.valid() ? earlyReads.get() : tallowick::ReadBeforeWindows(folder);
    if (!reads.settings) {
        tallowick::ReportUnusableSettings(windowing, reads.settings.error());
        return 1;
    }
    // The menu and the message boxes in the forms' family and size, as the legacy platform's
    // system font had them; the start then loads two font engines, not three.
    application.setFont(tallowick::LegacyFont(false));
    tallowick::AccessModule module(windowing, reads.settings.value(), folder);
    tallowick::QtStartWindows windows(module);
    tallowick::Main(module, windows, std::move(reads.users));
    return application.exec();
}
