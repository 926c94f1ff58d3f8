// The program: Qt application, settings beside the executable, then Main and the event loop.
#include "app/Main.h"
#include "ui/FontPreload.h"
#include "ui/MainForm.h"
#include "ui/QtWindowing.h"
#include "ui/frmPassWord.h"

#include <QApplication>
#include <QProxyStyle>

#include <memory>

namespace {

// Password boxes show an asterisk for every character, as the forms ask, not the style's dot.
class AsteriskPasswordStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == QStyle::SH_LineEdit_PasswordCharacter) {
            return '*';
        }
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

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
    const tallowick::FontConfigurationPreload fontConfiguration;
    // The menu bar stays in the window; asking the desktop for a global menu bar first costs a
    // session-bus round trip at every start.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    QApplication application(argc, argv);
    const tallowick::FontListPreload fontList;
    application.setStyle(new AsteriskPasswordStyle);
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
