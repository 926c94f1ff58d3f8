// The program: Qt application, settings beside the executable, then Main and the event loop.
#include "app/Main.h"
#include "ui/MainForm.h"
#include "ui/QtWindowing.h"
#include "ui/frmPassWord.h"

#include <QApplication>

#include <memory>

namespace {

class QtStartWindows : public tallowick::StartWindows {
public:
    explicit QtStartWindows(tallowick::AccessModule& module) : module_(module) {}

    void ShowMainForm() override {
        mainForm_ = std::make_unique<tallowick::MainForm>(module_);
        mainForm_->show();
    }
    void ShowLoginDialog() override {
        tallowick::frmPassWord login(module_, mainForm_.get());
        login.ShowModal();
    }

private:
    tallowick::AccessModule& module_;
    std::unique_ptr<tallowick::MainForm> mainForm_;
};

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    tallowick::QtWindowing windowing;
    const std::filesystem::path folder(QCoreApplication::applicationDirPath().toStdU16String());

    auto settings = tallowick::LoadSettings(folder / tallowick::kSettingsFileName);
    if (!settings) {
        tallowick::ReportUnusableSettings(windowing, settings.error());
        return 1;
    }
    tallowick::AccessModule module(windowing, settings.value(), folder);
    QtStartWindows windows(module);
    tallowick::Main(module, windows);
    return application.exec();
}
