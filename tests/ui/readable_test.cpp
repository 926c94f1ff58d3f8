// Every label of the login, change-password and new-user dialogs readable at the designed
// sizes with the fonts this system has: its text fits the label, the label lies inside the
// client area and keeps clear of every other control, for each text its message line can show.
#include "UiTestKit.h"
#include "records/NewUserRules.h"
#include "support/UserFileFixture.h"
#include "ui/frmChgPassword.h"
#include "ui/frmNewUser.h"
#include "ui/frmPassWord.h"

#include <QFontMetrics>
#include <QLabel>

namespace tallowick::testing {
namespace {

// The gap a label keeps from the control beside it, in pixels.
constexpr int kClearance = 2;

struct DialogCase {
    const char* name;
    std::function<std::unique_ptr<LegacyForm>(AccessModule&)> make;
    // What the message line can say, the design's texts and the program's own.
    std::vector<QString> messages;
};

void PrintTo(const DialogCase& c, std::ostream* out) {
    *out << c.name;
}

template <typename Form> std::unique_ptr<LegacyForm> Make(AccessModule& module) {
    return std::make_unique<Form>(module, nullptr);
}

// What is wrong with the label's place, or nothing.
std::vector<std::string> Problems(const LegacyForm& form, const QLabel& label) {
    std::vector<std::string> problems;
    const std::string what = label.objectName().toStdString() + " \"" + label.text().toStdString() + "\"";
    const QRect place = label.geometry();
    if (QFontMetrics(label.font()).horizontalAdvance(label.text()) > label.contentsRect().width()) {
        problems.push_back(what + ": its text is wider than the label");
    }
    if (!form.rect().contains(place)) {
        problems.push_back(what + ": reaches beyond the client area");
    }
    for (const QWidget* other : form.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other != &label && other->isVisibleTo(&form) && !qobject_cast<const QLabel*>(other) &&
            place.adjusted(-kClearance, 0, kClearance, 0).intersects(other->geometry())) {
            problems.push_back(what + ": touches " + other->objectName().toStdString());
        }
    }
    return problems;
}

class Readable : public ::testing::TestWithParam<DialogCase> {};

TEST_P(Readable, EveryLabelFitsItsPlaceWithEachMessage) {
    const DialogCase& c = GetParam();
    ModuleFixture fixture({{"ADMIN", "ADA ADMIN", ValidPasswordText("SECRET1", "5")}});
    fixture.LogIn("ADMIN");
    const auto form = c.make(fixture.module);
    auto* line = form->findChild<QLabel*>(QStringLiteral("lblPwd"));
    ASSERT_NE(line, nullptr);
    std::vector<std::string> problems;
    for (const QString& message : c.messages) {
        // As the dialog shows a message: the label sizes itself to it.
        line->setText(message);
        line->adjustSize();
        for (const QLabel* label : form->findChildren<QLabel*>()) {
            for (auto& problem : Problems(*form, *label)) {
                problems.push_back(std::move(problem));
            }
        }
    }
    std::sort(problems.begin(), problems.end());
    problems.erase(std::unique(problems.begin(), problems.end()), problems.end());
    EXPECT_EQ(problems, std::vector<std::string>{}) << "font " << form->font().family().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    EachDialog, Readable,
    ::testing::Values(DialogCase{"Login",
                                 Make<frmPassWord>,
                                 {QString(), QStringLiteral("User ID is required."),
                                  QStringLiteral("User Password is required."), kCodePageRefusal}},
                      DialogCase{"ChangePassword",
                                 Make<frmChgPassword>,
                                 {QString(), QStringLiteral("Old Password is required."),
                                  QStringLiteral("New Password is required."), QStringLiteral("Verify New password:"),
                                  QString::fromLatin1(kBarInPasswordMessage), kCodePageRefusal}},
                      DialogCase{"NewUser",
                                 Make<frmNewUser>,
                                 {QStringLiteral("Mssgs"), QStringLiteral("User Name is required."),
                                  QStringLiteral("User ID is required."), QStringLiteral("Password is required."),
                                  QStringLiteral("Verify New password:"), QStringLiteral("Re-enter New password:"),
                                  QString::fromLatin1(kBarInPasswordMessage), QString::fromLatin1(kBarInLevelMessage),
                                  QString::fromLatin1(kControlInNameMessage), QString::fromLatin1(kControlInIDMessage),
                                  kCodePageRefusal}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tallowick::testing
