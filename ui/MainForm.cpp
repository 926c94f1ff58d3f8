// The main window and its menu.
#include "ui/MainForm.h"

#include "records/AccessLevel.h"
#include "ui/FormLayout.h"
#include "ui/ProgramIcon.h"
#include "ui/frmChgPassword.h"
#include "ui/frmDeleteUser.h"
#include "ui/frmListUsers.h"
#include "ui/frmNewUser.h"
#include "ui/frmPassWord.h"

#include <QCloseEvent>
#include <QMdiArea>
#include <QMenuBar>

namespace tallowick {

// Builds the main window, an MDI workspace below a menu bar, and answers each menu choice with a
// modal dialog or the end of the program. The entries of the password menu come from a table that
// pairs name and caption with a handler. Each dialog lives on its handler's stack, works on the
// shared module and is gone when the handler returns. New User and Delete User first pass the
// level check, which reads the current level at the moment of the click.
MainForm::MainForm(AccessModule& module, QWidget* parent) : QMainWindow(parent), module_(module) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tallowick"));
    setWindowIcon(ProgramIcon());

    auto* workspace = new QMdiArea(this);
    workspace->setObjectName(QStringLiteral("MDIClient"));
    workspace->setBackground(palette().brush(QPalette::Dark));
    setCentralWidget(workspace);

    QMenuBar* bar = menuBar();
    // Keeps the bar inside the window on desktops with a global menu; the height added below
    // counts on it being there.
    bar->setNativeMenuBar(false);
    QAction* exit = bar->addAction(QStringLiteral("&Exit"));
    exit->setObjectName(QStringLiteral("mnuExit"));
    connect(exit, &QAction::triggered, this, &MainForm::mnuExit_Click);

    QMenu* password = bar->addMenu(QStringLiteral("&Password"));
    password->setObjectName(QStringLiteral("mnuPassword"));
    password->menuAction()->setObjectName(QStringLiteral("mnuPassword"));
    const struct {
        const char* name;
        const char* caption;
        void (MainForm::*handler)();
    } items[] = {
        {"mnu_PW_List", "&List Users", &MainForm::mnu_PW_List_Click},
        {"mnu_PW_Change", "&Change PW", &MainForm::mnu_PW_Change_Click},
        {"mnu_PW_New", "&New User", &MainForm::mnu_PW_New_Click},
        {"mnu_PW_Delete", "&Delete User", &MainForm::mnu_PW_Delete_Click},
        {"mnu_PW_Enter", "&Enter PW", &MainForm::mnu_PW_Enter_Click},
    };
    for (const auto& item : items) {
        QAction* action = password->addAction(QString::fromLatin1(item.caption));
        action->setObjectName(QString::fromLatin1(item.name));
        // The handlers take no argument, so Qt drops the checked flag that triggered carries.
        connect(action, &QAction::triggered, this, item.handler);
    }

    // The designed client area, below the menu bar, at its designed place.
    workspace->setMinimumSize(TwipsToPixels(7365), TwipsToPixels(4020));
    // At 96 dots per inch the workspace gets 491 x 268 pixels, and the bar's height comes on top
    // because the 4020 twips cover only the area below it.
    resize(TwipsToPixels(7365), TwipsToPixels(4020) + bar->sizeHint().height());
    // Lifted again so that the user can make the window smaller than designed.
    workspace->setMinimumSize(0, 0);
    move(TwipsToPixels(1095), TwipsToPixels(1770));
}

void MainForm::closeEvent(QCloseEvent* event) {
    event->accept();
    module_.platform.End(EndStatus::Normal);
}

void MainForm::mnuExit_Click() {
    module_.platform.End(EndStatus::Normal);
}

// Tells the user of the refusal itself, so a caller has only to return on false.
bool MainForm::PassesLevelCheck() {
    if (LevelValue(module_.CurrentLevel) == 5) {
        return true;
    }
    module_.platform.Beep();
    module_.platform.MsgBox("Your Access Level is not sufficeint to access this function.", vbCritical,
                            "Insufficeint Access Level");
    return false;
}

void MainForm::mnu_PW_List_Click() {
    frmListUsers form(module_, this);
    form.ShowModal();
}

void MainForm::mnu_PW_Change_Click() {
    frmChgPassword form(module_, this);
    form.ShowModal();
}

void MainForm::mnu_PW_New_Click() {
    // Checked before the form is built, so a refused user never sees it.
    if (!PassesLevelCheck()) {
        return;
    }
    frmNewUser form(module_, this);
    form.ShowModal();
}

void MainForm::mnu_PW_Delete_Click() {
    if (!PassesLevelCheck()) {
        return;
    }
    frmDeleteUser form(module_, this);
    form.ShowModal();
}

void MainForm::mnu_PW_Enter_Click() {
    // No level check here: the dialog opens at any current level.
    frmPassWord form(module_, this);
    form.ShowModal();
}

} // namespace tallowick
