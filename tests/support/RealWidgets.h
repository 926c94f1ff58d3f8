// What the suites on real widgets share: one QApplication for the whole run of an executable,
// and a form shown modally with the test's steps run inside its own event loop.
#pragma once

#include "ui/FormLayout.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tallowick::testing {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "tallowick_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QApplication> application_;
};

// Inline, so that the files of one executable that include this share one application.
inline const auto* const kQtApplication = ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

// How RunModal closes a form the steps leave open, so that a failing step cannot hang the
// test: past its Unload, or through it as by its close box.
enum class LeftOpen { Reject, Unload };

// Shows the form modally, as the program does, and runs the steps inside its event loop; the
// result says whether the form closed itself.
inline bool RunModal(LegacyForm& form, const std::function<void()>& steps, LeftOpen leftOpen = LeftOpen::Reject) {
    bool closedItself = false;
    QTimer::singleShot(0, &form, [&] {
        steps();
        closedItself = !form.isVisible();
        if (!closedItself) {
            if (leftOpen == LeftOpen::Unload) {
                form.Unload();
            } else {
                form.done(QDialog::Rejected);
            }
        }
    });
    form.ShowModal();
    return closedItself;
}

} // namespace tallowick::testing
