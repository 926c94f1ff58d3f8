// The two windows Main shows, as the Qt program has them: the main window, then the login
// dialog over it.
#pragma once

#include "app/Main.h"
#include "ui/MainForm.h"
#include "ui/frmPassWord.h"

#include <memory>

namespace tallowick {

class QtStartWindows : public StartWindows {
public:
    explicit QtStartWindows(AccessModule& module) : module_(module) {}

    void ShowMainForm() override;
    void ShowLoginDialog() override;

    MainForm* mainForm() const { return mainForm_.get(); }

private:
    AccessModule& module_;
    std::unique_ptr<MainForm> mainForm_;
    std::unique_ptr<frmPassWord> login_;
};

} // namespace tallowick
