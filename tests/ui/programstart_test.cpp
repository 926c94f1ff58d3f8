// What the program's main sets up on real widgets: the asterisk of the password boxes, and the
// main window shown first with the login dialog modal over it.
#include "UiTestKit.h"
#include "support/UserFileFixture.h"
#include "ui/PasswordStyle.h"
#include "ui/QtStartWindows.h"

#include <QLineEdit>

namespace tallowick::testing {
namespace {

TEST(AsteriskPasswordStyle, PasswordBoxShowsAnAsteriskPerCharacter) {
    AsteriskPasswordStyle style;
    QLineEdit password;
    password.setStyle(&style);
    password.setEchoMode(QLineEdit::Password);
    password.setText(QStringLiteral("SECRET"));
    EXPECT_EQ(password.displayText(), QStringLiteral("******"));

    QLineEdit plain;
    plain.setStyle(&style);
    plain.setText(QStringLiteral("SECRET"));
    EXPECT_EQ(plain.displayText(), QStringLiteral("SECRET"));
}

TEST(QtStartWindows, MainWindowFirstThenTheLoginModalOverIt) {
    ModuleFixture fixture({{"ADMIN", "ADMINISTRATOR", ValidPasswordText("ADMINPW", "5")}});
    QtStartWindows windows(fixture.module);
    windows.ShowMainForm();
    ASSERT_NE(windows.mainForm(), nullptr);
    EXPECT_TRUE(windows.mainForm()->isVisible());

    QWidget* loginParent = nullptr;
    QString loginTitle;
    ModalWatcher watcher([&](QWidget* window) {
        loginParent = window->parentWidget();
        loginTitle = window->windowTitle();
        return true;
    });
    windows.ShowLoginDialog();
    EXPECT_EQ(watcher.taken, std::vector<std::string>{"frmPassWord"});
    EXPECT_EQ(loginParent, windows.mainForm());
    EXPECT_EQ(loginTitle, QStringLiteral("Enter ID & Password"));
    EXPECT_TRUE(windows.mainForm()->isVisible());
}

} // namespace
} // namespace tallowick::testing
