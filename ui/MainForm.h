// The main window: an empty frame whose menu opens every dialog of the program.
#pragma once

#include "app/AccessModule.h"

#include <QMainWindow>

class QAction;
class QMenu;

namespace tallowick {

class MainForm : public QMainWindow {
public:
    MainForm(AccessModule& module, QWidget* parent = nullptr);

    void mnuExit_Click();
    void mnu_PW_List_Click();
    void mnu_PW_Change_Click();
    void mnu_PW_New_Click();
    void mnu_PW_Delete_Click();
    void mnu_PW_Enter_Click();

protected:
    // The close button ends the program at once, like Exit.
    void closeEvent(QCloseEvent* event) override;

private:
    // Only the level value 5 passes; a level that is not a digit counts as 0.
    bool PassesLevelCheck();

    AccessModule& module_;
};

} // namespace tallowick
