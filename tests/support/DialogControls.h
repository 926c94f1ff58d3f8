// The controls of each dialog by their names, found once for every test that drives the
// dialog, with the steps the tests repeat; and the list-box helpers they use.
#pragma once

#include "text/QtText.h"
#include "ui/frmChgPassword.h"
#include "ui/frmDeleteUser.h"
#include "ui/frmListUsers.h"
#include "ui/frmNewUser.h"
#include "ui/frmPassWord.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace tallowick::testing {

// The lines of a list box as the program's texts, "?" for a line outside the code page.
inline std::vector<Text> LinesOf(const QAbstractItemView* list) {
    std::vector<Text> lines;
    const QAbstractItemModel* model = list->model();
    // rowCount() without a parent counts the top-level rows, and an empty list gives an empty
    // vector.
    for (int row = 0; row < model->rowCount(); ++row) {
        lines.push_back(FromQString(model->index(row, 0).data().toString()).value_or("?"));
    }
    return lines;
}

// The line of a list box with exactly this text; the test fails unless there is just one.
inline QModelIndex LineOf(const QAbstractItemView* list, const Text& text) {
    const QAbstractItemModel* model = list->model();
    // The -1 asks for every hit instead of stopping at the first, so a line that appears twice
    // gives a size of 2 and fails the check below.
    const auto found = model->match(model->index(0, 0), Qt::DisplayRole, ToQString(text), -1,
                                    Qt::MatchExactly | Qt::MatchCaseSensitive);
    EXPECT_EQ(found.size(), 1) << text;
    // EXPECT_EQ lets the test run on, so this line must cope with no hit: value(0) then gives an
    // invalid index instead of reading past the end.
    return found.value(0);
}

// A double-click on a line of a list box, as the platform delivers one: press, release,
// double-click, release.
inline void DoubleClickLine(QAbstractItemView* list, const QModelIndex& line) {
    // An item view takes its mouse events through its viewport, and visualRect answers in the
    // viewport's coordinates, so the point needs no conversion.
    QWidget* viewport = list->viewport();
    const QPoint at = list->visualRect(line).center();
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                                    QEvent::MouseButtonRelease}) {
        // The buttons still held after the event: a release leaves none, while a press and a
        // double-click leave the left one down.
        const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, at, viewport->mapToGlobal(at), Qt::LeftButton, held, Qt::NoModifier);
        // sendEvent delivers at once, so the event can live on the stack and the list's handlers
        // have run when the loop moves on.
        QApplication::sendEvent(viewport, &event);
    }
}

// The pointers belong to the form and are good only while it lives. findChild gives null when no
// child has both that name and that type.
struct LoginControls {
    explicit LoginControls(frmPassWord& form)
        : form(form), txtID(form.findChild<QLineEdit*>(QStringLiteral("txtID"))),
          txtPwd(form.findChild<QLineEdit*>(QStringLiteral("txtPwd"))),
          cmdOK(form.findChild<QPushButton*>(QStringLiteral("cmdOK"))),
          cmdCancel(form.findChild<QPushButton*>(QStringLiteral("cmdCancel"))),
          lblPwd(form.findChild<QLabel*>(QStringLiteral("lblPwd"))) {}

    // Fills both fields and clicks OK; click() runs the connected slots before it returns, so a
    // test can look at the outcome right after. A disabled button ignores the click.
    void Attempt(const Text& id, const Text& password) const {
        txtID->setText(ToQString(id));
        txtPwd->setText(ToQString(password));
        cmdOK->click();
    }

    // Initialised as form(form): the outer name is this member, the inner one the constructor's
    // parameter.
    frmPassWord& form;
    QLineEdit* txtID;
    QLineEdit* txtPwd;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    QLabel* lblPwd;
};

struct ChgPasswordControls {
    // The form itself is not kept, only its controls, so a test holds on to its own form object.
    explicit ChgPasswordControls(frmChgPassword& form)
        : txtOldPwd(form.findChild<QLineEdit*>(QStringLiteral("txtOldPwd"))),
          txtNewPwd(form.findChild<QLineEdit*>(QStringLiteral("txtNewPwd"))),
          cmdOk(form.findChild<QPushButton*>(QStringLiteral("cmdOk"))),
          cmdCancel(form.findChild<QPushButton*>(QStringLiteral("cmdCancel"))),
          lblPwd(form.findChild<QLabel*>(QStringLiteral("lblPwd"))) {}

    // One round of the dialog: both fields are set anew, then OK is clicked. fromLatin1 turns each
    // byte into one character, so UTF-8 text outside ASCII would arrive garbled.
    void Step(const char* oldPassword, const char* newPassword) const {
        txtOldPwd->setText(QString::fromLatin1(oldPassword));
        txtNewPwd->setText(QString::fromLatin1(newPassword));
        cmdOk->click();
    }

    QLineEdit* txtOldPwd;
    QLineEdit* txtNewPwd;
    // Spelled cmdOk here but cmdOK in the login and new-user dialogs; findChild compares names
    // with case, so the other spelling would find nothing.
    QPushButton* cmdOk;
    QPushButton* cmdCancel;
    QLabel* lblPwd;
};

// Only the lookups: a test fills the fields and picks the level itself, then clicks.
struct NewUserControls {
    explicit NewUserControls(frmNewUser& form)
        : txtName(form.findChild<QLineEdit*>(QStringLiteral("txtName"))),
          txtID(form.findChild<QLineEdit*>(QStringLiteral("txtID"))),
          cboTaskLevel(form.findChild<QComboBox*>(QStringLiteral("cboTaskLevel"))),
          txtPwd(form.findChild<QLineEdit*>(QStringLiteral("txtPwd"))),
          cmdOK(form.findChild<QPushButton*>(QStringLiteral("cmdOK"))),
          cmdCancel(form.findChild<QPushButton*>(QStringLiteral("cmdCancel"))),
          lblPwd(form.findChild<QLabel*>(QStringLiteral("lblPwd"))) {}

    QLineEdit* txtName;
    QLineEdit* txtID;
    QComboBox* cboTaskLevel;
    QLineEdit* txtPwd;
    QPushButton* cmdOK;
    QPushButton* cmdCancel;
    QLabel* lblPwd;
};

struct DeleteControls {
    explicit DeleteControls(frmDeleteUser& form)
        : lbxUserList(form.findChild<QListView*>(QStringLiteral("lbxUserList"))),
          btnDelete(form.findChild<QPushButton*>(QStringLiteral("btnDelete"))),
          btnCancel(form.findChild<QPushButton*>(QStringLiteral("btnCancel"))) {}

    // Read from the model on each call, so a call after a deletion shows the list as it then
    // stands.
    std::vector<Text> Lines() const { return LinesOf(lbxUserList); }
    // A plain QModelIndex goes stale when rows are added or removed, so look the line up again
    // after a change.
    QModelIndex Line(const Text& text) const { return LineOf(lbxUserList, text); }

    QListView* lbxUserList;
    QPushButton* btnDelete;
    QPushButton* btnCancel;
};

struct ListControls {
    explicit ListControls(frmListUsers& form)
        : lbxUserList(form.findChild<QListView*>(QStringLiteral("lbxUserList"))),
          btnMore(form.findChild<QPushButton*>(QStringLiteral("btnMore"))),
          Cancel(form.findChild<QPushButton*>(QStringLiteral("Cancel"))) {}

    std::vector<Text> Lines() const { return LinesOf(lbxUserList); }
    QModelIndex Line(const Text& text) const { return LineOf(lbxUserList, text); }
    // Takes an index from Line(); the events are handled before this returns.
    void DoubleClick(const QModelIndex& item) const { DoubleClickLine(lbxUserList, item); }

    QListView* lbxUserList;
    QPushButton* btnMore;
    QPushButton* Cancel;
};

} // namespace tallowick::testing
