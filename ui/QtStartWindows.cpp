// Showing the start windows.
#include "ui/QtStartWindows.h"

namespace tallowick {

void QtStartWindows::ShowMainForm() {
    mainForm_ = std::make_unique<MainForm>(module_);
    // Built before the main window is shown: the first window shown waits for the session
    // bus, which connects meanwhile.
    login_ = std::make_unique<frmPassWord>(module_, mainForm_.get());
    mainForm_->show();
}

void QtStartWindows::ShowLoginDialog() {
    login_->ShowModal();
    login_.reset();
}

} // namespace tallowick
