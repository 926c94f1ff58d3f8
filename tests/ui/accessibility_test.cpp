// What a screen reader learns from each dialog: every field named after the label that names it
// (the label its buddy), the lists named in the dialog's words, every focusable control in a role
// a reader knows. The offscreen platform has no accessibility bridge, so whether a change of the
// message line reaches a reader is told by the end-to-end suite.
#include "UiTestKit.h"
#include "support/UserFileFixture.h"
#include "ui/frmChgPassword.h"
#include "ui/frmDeleteUser.h"
#include "ui/frmListUsers.h"
#include "ui/frmNewUser.h"
#include "ui/frmPassWord.h"

#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <map>

namespace tallowick::testing {
namespace {

using FormFactory = std::function<std::unique_ptr<LegacyForm>(AccessModule&)>;

template <typename Form> FormFactory Make() {
    return [](AccessModule& module) { return std::make_unique<Form>(module, nullptr); };
}

struct NamedControl {
    const char* control;
    // The label whose buddy it is; none for a list.
    const char* label;
    const char* accessibleName;
    QAccessible::Role role;
};

struct FormCase {
    const char* name;
    FormFactory make;
    std::vector<NamedControl> controls;
};

void PrintTo(const FormCase& c, std::ostream* out) {
    *out << c.name;
}

std::vector<FixtureUser> Users() {
    return {{"ADMIN", "ADA ADMIN", ValidPasswordText("SECRET1", "5")}};
}

class FormNames : public ::testing::TestWithParam<FormCase> {};

TEST_P(FormNames, EveryFieldNamedByItsLabel) {
    const FormCase& c = GetParam();
    ModuleFixture fixture(Users());
    fixture.LogIn("ADMIN");
    const auto form = c.make(fixture.module);
    for (const NamedControl& named : c.controls) {
        SCOPED_TRACE(named.control);
        auto* control = form->findChild<QWidget*>(QString::fromLatin1(named.control));
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->accessibleName(), QString::fromLatin1(named.accessibleName));
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), named.role);
        if (named.label == nullptr) {
            continue;
        }
        auto* label = form->findChild<QLabel*>(QString::fromLatin1(named.label));
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->buddy(), control);
        // The reader finds the label through the relation the buddy gives.
        bool labelled = false;
        for (const auto& [other, relation] : face->relations(QAccessible::Label)) {
            labelled = labelled || other->object() == label;
        }
        EXPECT_TRUE(labelled) << "no Label relation from " << named.label;
    }
}

// A control that takes the focus is one of the table's named fields or a button with its caption.
TEST_P(FormNames, EveryFocusableControlIsNamed) {
    const FormCase& c = GetParam();
    ModuleFixture fixture(Users());
    fixture.LogIn("ADMIN");
    const auto form = c.make(fixture.module);
    std::map<QString, QAccessible::Role> named;
    for (const NamedControl& control : c.controls) {
        named[QString::fromLatin1(control.control)] = control.role;
    }
    for (QWidget* widget : form->findChildren<QWidget*>()) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || widget->isWindow() || widget->focusProxy() != nullptr) {
            continue;
        }
        // The viewport and the editor inside a list or a combo box belong to it.
        if (widget->parentWidget() != form.get()) {
            continue;
        }
        SCOPED_TRACE(widget->objectName().toStdString());
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
        ASSERT_NE(face, nullptr);
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_EQ(face->role(), QAccessible::Button);
            EXPECT_EQ(face->text(QAccessible::Name), button->text());
            continue;
        }
        ASSERT_TRUE(named.count(widget->objectName())) << "a focusable control the table does not name";
        EXPECT_FALSE(widget->accessibleName().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    EachDialog, FormNames,
    ::testing::Values(
        FormCase{"Login",
                 Make<frmPassWord>(),
                 {{"txtID", "Label1(1)", "Enter your User ID", QAccessible::EditableText},
                  {"txtPwd", "Label1(0)", "Enter your password", QAccessible::EditableText}}},
        FormCase{"ChangePassword",
                 Make<frmChgPassword>(),
                 {{"txtOldPwd", "lblOPass", "Old Password", QAccessible::EditableText},
                  {"txtNewPwd", "lblNPass", "New Password", QAccessible::EditableText}}},
        FormCase{"NewUser",
                 Make<frmNewUser>(),
                 {{"txtName", "Label1(1)", "Name", QAccessible::EditableText},
                  {"txtID", "Label1(2)", "ID", QAccessible::EditableText},
                  {"cboTaskLevel", "Label1(3)", "Level", QAccessible::ComboBox},
                  {"txtPwd", "Label1(0)", "Password", QAccessible::EditableText}}},
        FormCase{"ListUsers", Make<frmListUsers>(), {{"lbxUserList", nullptr, "List Users", QAccessible::List}}},
        FormCase{"DeleteUser", Make<frmDeleteUser>(), {{"lbxUserList", nullptr, "Delete User", QAccessible::List}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FieldNameOf, DropsTheColonAndTheBlanks) {
    const struct {
        const char* caption;
        const char* name;
    } cases[] = {{"Old Password:", "Old Password"},
                 {"New Password: ", "New Password"},
                 {"ID:", "ID"},
                 {"Level", "Level"},
                 {"Time: 10:30", "Time: 10:30"},
                 {"", ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(FieldNameOf(QString::fromLatin1(c.caption)), QString::fromLatin1(c.name)) << c.caption;
    }
}

} // namespace
} // namespace tallowick::testing
