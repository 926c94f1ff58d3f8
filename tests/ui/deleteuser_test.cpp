// The delete-user dialog on real widgets and a real user file: the confirmed delete of the
// selected line's own record, the answers that change nothing, and the line removed whatever
// the delete reported.
#include "UiTestKit.h"
#include "store/RecordSet.h"
#include "support/UserFileFixture.h"
#include "ui/frmDeleteUser.h"

#include <QItemSelectionModel>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace tallowick::testing {
namespace {

// The records stand out of ID order on purpose, so a list in file order would not match kAllLines.
// "AB,C" and "AB" belong together: an ID taken from the line "AB,C, COMMA USER" by cutting at the
// first comma would be "AB", which is another user's real record.
std::vector<FixtureUser> Users() {
    return {
        {"ZED", "ZED ZULU", ValidPasswordText("ZPW", "4")},
        {"AB,C", "COMMA USER", ValidPasswordText("ABCPW", "2")},
        {"ADMIN", "ADMINISTRATOR", ValidPasswordText("ADMINPW", "5")},
        {"AB", "PLAIN AB", ValidPasswordText("ABPW", "1")},
    };
}

// The order expected on screen, sorted, while Users() gives the file order. An ID may hold a comma
// itself, so a line alone does not tell where the ID ends.
const std::vector<Text> kAllLines = {"AB, PLAIN AB", "AB,C, COMMA USER", "ADMIN, ADMINISTRATOR", "ZED, ZED ZULU"};

// The file's rows, as (ID, name, PasswordText), in the order they were written.
std::vector<std::tuple<Text, Text, Text>> Rows(const std::vector<FixtureUser>& users) {
    // Tuples bring their own equality and order of comparison, so two lists of records can be
    // handed straight to EXPECT_EQ.
    std::vector<std::tuple<Text, Text, Text>> rows;
    for (const auto& user : users) {
        rows.emplace_back(user.id, user.name, user.passwordText);
    }
    return rows;
}

// Takes its list by value, so the caller's users stay whole for later checks. The ID must match
// exactly, and the order of the remaining records is kept. An ID that is not there leaves the list
// as it was.
std::vector<FixtureUser> Without(std::vector<FixtureUser> users, const Text& id) {
    std::erase_if(users, [&](const FixtureUser& user) { return user.id == id; });
    return users;
}

enum class Trigger { Button, DoubleClick };

struct DeleteCase {
    // Becomes the last part of the test's name, so it must be unique within the suite and hold
    // only letters and digits.
    const char* name;
    Text line;
    // Used only to work out the expected file content. The dialog is driven by the line alone and
    // has to find this ID itself.
    Text id;
    MsgBoxAnswer answer;
    Trigger trigger;
};

class DeleteSequence : public ::testing::TestWithParam<DeleteCase> {};

TEST_P(DeleteSequence, AsksThenDeletesTheLinesOwnRecord) {
    const DeleteCase& c = GetParam();
    const auto users = Users();
    ModuleFixture fixture(users);
    fixture.LogIn("ADMIN");
    // The answer must be waiting before the click, since the question is put and answered inside
    // the click.
    fixture.windowing.QueueAnswer(c.answer);
    frmDeleteUser form(fixture.module, nullptr);
    DeleteControls controls(form);
    std::vector<Text> lines;
    // The starting values are the opposite of what a confirmed delete should leave. An ASSERT
    // inside the lambda leaves only the lambda, so values that were never filled in must still
    // make the checks below fail.
    bool anySelected = true;
    QWidget* focus = nullptr;
    bool open = false;
    RunModal(form, [&] {
        const QModelIndex item = controls.Line(c.line);
        ASSERT_TRUE(item.isValid());
        controls.lbxUserList->setCurrentIndex(item);
        // Drops what opening the form recorded, so the events compared below come from the delete
        // alone. The answer queued earlier has to survive this call.
        fixture.windowing.Clear();
        if (c.trigger == Trigger::Button) {
            controls.btnDelete->click();
        } else {
            DoubleClickLine(controls.lbxUserList, item);
        }
        // The state is read while the dialog is still up, because visibility and focus say nothing
        // about the delete once the modal run is over.
        lines = controls.Lines();
        anySelected = controls.lbxUserList->selectionModel()->hasSelection();
        focus = form.focusWidget();
        open = form.isVisible();
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(fixture.module.LastAnswer, c.answer);
    // The question repeats the whole line, name included, and not just the ID.
    const std::string question = "box 20 Delete User|Do you really wish to delete User " + c.line;
    if (c.answer == vbYes) {
        // The order matters: the pointer changes only after the answer, and it is set back only
        // after the success box has been shown.
        EXPECT_EQ(fixture.windowing.events,
                  (std::vector<std::string>{"beep", question, "pointer 11", "box 64 Delete OK|Delete was successfull.",
                                            "pointer 0"}));
        // Compares the whole file in its written order, so a wrong record removed or a neighbour
        // altered shows up too. For "AB,C" the rows left must be ZED, ADMIN and AB; a cut ID would
        // have taken AB instead.
        EXPECT_EQ(Rows(ReadUserFile(fixture.UserFile())), Rows(Without(users, c.id)));
        std::vector<Text> remaining = kAllLines;
        // Erases by value, which takes out exactly one entry because no two lines in kAllLines are
        // equal.
        std::erase(remaining, c.line);
        EXPECT_EQ(lines, remaining);
        // With nothing selected, a second click on Delete can only beep and does not reach the
        // line that moved up.
        EXPECT_FALSE(anySelected);
        EXPECT_EQ(focus, controls.lbxUserList);
    } else {
        // After No there is no pointer change at all, so the delete was not even begun.
        EXPECT_EQ(fixture.windowing.events, (std::vector<std::string>{"beep", question}));
        EXPECT_EQ(Rows(ReadUserFile(fixture.UserFile())), Rows(users));
        EXPECT_EQ(lines, kAllLines);
    }
}

// Both triggers run with both answers. Deleting "AB" is the counterpart to deleting "AB,C": each
// must take its own record and leave the other in the file.
INSTANTIATE_TEST_SUITE_P(
    Answers, DeleteSequence,
    ::testing::Values(DeleteCase{"YesOnACommaID", "AB,C, COMMA USER", "AB,C", vbYes, Trigger::Button},
                      DeleteCase{"YesOnTheIDACutWouldGive", "AB, PLAIN AB", "AB", vbYes, Trigger::Button},
                      DeleteCase{"YesByDoubleClick", "AB,C, COMMA USER", "AB,C", vbYes, Trigger::DoubleClick},
                      DeleteCase{"YesOnTheOwnRecord", "ADMIN, ADMINISTRATOR", "ADMIN", vbYes, Trigger::Button},
                      DeleteCase{"No", "AB,C, COMMA USER", "AB,C", vbNo, Trigger::Button},
                      DeleteCase{"NoByDoubleClick", "ZED, ZED ZULU", "ZED", vbNo, Trigger::DoubleClick}),
    [](const auto& info) { return std::string(info.param.name); });

// Deleting the record of the user who is logged in must not touch the current-user values in the
// module, which were set at login. They keep the ID, level and password of a record that is no
// longer in the file.
TEST(DeleteSequence, TheOwnRecordGoesAndTheCurrentUserStays) {
    ModuleFixture fixture(Users());
    fixture.LogIn("ADMIN");
    fixture.windowing.QueueAnswer(vbYes);
    frmDeleteUser form(fixture.module, nullptr);
    DeleteControls controls(form);
    RunModal(form, [&] {
        controls.lbxUserList->setCurrentIndex(controls.Line("ADMIN, ADMINISTRATOR"));
        controls.btnDelete->click();
    });
    EXPECT_EQ(fixture.module.CurrentUserID, "ADMIN");
    EXPECT_EQ(fixture.module.CurrentLevel, "5");
    EXPECT_EQ(fixture.module.CurrentPassword, "ADMINPW");
}

// The list is filled when the form opens, so a record deleted after that still has its line. The
// delete then finds nothing to remove, yet the line must go.
TEST(DeleteSequence, TheLineGoesEvenWhenTheRecordWasAlreadyGone) {
    const auto users = Users();
    ModuleFixture fixture(users);
    fixture.LogIn("ADMIN");
    fixture.windowing.QueueAnswer(vbYes);
    frmDeleteUser form(fixture.module, nullptr);
    DeleteControls controls(form);
    std::vector<Text> lines;
    std::vector<Text> reopened;
    RunModal(form, [&] {
        RecordSet& records = *fixture.module.UserRecords;
        // FindFirst makes the record current and Delete acts on the current record, so the order
        // of the two is fixed.
        ASSERT_TRUE(records.FindFirst("ZED").ok());
        ASSERT_TRUE(records.Delete().ok());
        controls.lbxUserList->setCurrentIndex(controls.Line("ZED, ZED ZULU"));
        fixture.windowing.Clear();
        controls.btnDelete->click();
        lines = controls.Lines();
    });
    // No success box appears between the pointer changes, which is the only difference from a
    // delete that worked.
    EXPECT_EQ(fixture.windowing.events,
              (std::vector<std::string>{"beep", "box 20 Delete User|Do you really wish to delete User ZED, ZED ZULU",
                                        "pointer 11", "pointer 0"}));
    EXPECT_EQ(lines, (std::vector<Text>{"AB, PLAIN AB", "AB,C, COMMA USER", "ADMIN, ADMINISTRATOR"}));
    EXPECT_EQ(Rows(ReadUserFile(fixture.UserFile())), Rows(Without(users, "ZED")));

    // The instance stays; the next load lists what the table then holds.
    RunModal(form, [&] { reopened = controls.Lines(); });
    EXPECT_EQ(reopened, lines);
}

// No answer is queued here, because without a selected line the question must not be asked.
TEST(DeleteSequence, NoSelectedLineGivesABeepAndNothingElse) {
    const auto users = Users();
    ModuleFixture fixture(users);
    fixture.LogIn("ADMIN");
    frmDeleteUser form(fixture.module, nullptr);
    DeleteControls controls(form);
    std::vector<Text> lines;
    RunModal(form, [&] {
        fixture.windowing.Clear();
        controls.btnDelete->click();
        lines = controls.Lines();
    });
    EXPECT_EQ(fixture.windowing.events, std::vector<std::string>{"beep"});
    EXPECT_EQ(fixture.module.LastAnswer, MsgBoxAnswer::None);
    EXPECT_EQ(lines, kAllLines);
    EXPECT_EQ(Rows(ReadUserFile(fixture.UserFile())), Rows(users));
}

// Rows go in the order AB, AB,C, ADMIN, ZED, so the third delete removes the record of the
// logged-in user and the fourth has to work without it.
TEST(DeleteSequence, OneDeleteAfterAnotherUntilTheListIsEmpty) {
    ModuleFixture fixture(Users());
    fixture.LogIn("ADMIN");
    frmDeleteUser form(fixture.module, nullptr);
    DeleteControls controls(form);
    bool emptied = false;
    int reopenedCount = -1;
    RunModal(form, [&] {
        // The loop ends only when confirmed deletes have taken all lines away. With four users it
        // runs four times and queues four answers.
        while (controls.lbxUserList->model()->rowCount() > 0) {
            fixture.windowing.QueueAnswer(vbYes);
            // A line must be picked again on each turn, since a delete leaves nothing selected.
            controls.lbxUserList->setCurrentIndex(controls.lbxUserList->model()->index(0, 0));
            controls.btnDelete->click();
        }
        emptied = form.isVisible();
        // One more click on the empty list, with no answer left in the queue: it must ask nothing.
        controls.btnDelete->click();
    });
    EXPECT_TRUE(emptied);
    EXPECT_TRUE(ReadUserFile(fixture.UserFile()).empty());
    EXPECT_TRUE(fixture.windowing.AllAnswersUsed());
    RunModal(form, [&] { reopenedCount = controls.lbxUserList->model()->rowCount(); });
    EXPECT_EQ(reopenedCount, 0);
}

TEST(DeleteLook, CaptionControlsAndKeys) {
    ModuleFixture fixture(Users());
    fixture.LogIn("ADMIN");
    frmDeleteUser form(fixture.module, nullptr);
    DeleteControls controls(form);
    QWidget* focus = nullptr;
    bool openAfterKeys = false;
    RunModal(form, [&] {
        fixture.windowing.Clear();
        focus = form.focusWidget();
        // A line is picked first, so that a key press reaching the Delete button would have
        // something to ask about and would leave events behind.
        controls.lbxUserList->setCurrentIndex(controls.lbxUserList->model()->index(0, 0));
        QTest::keyClick(controls.lbxUserList, Qt::Key_Return);
        QTest::keyClick(controls.lbxUserList, Qt::Key_Escape);
        openAfterKeys = form.isVisible();
    });
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Delete User"));
    EXPECT_EQ(form.size(), QSize(TwipsToPixels(4080), TwipsToPixels(1680)));
    // Differing minimum and maximum sizes mean that the window can be resized.
    EXPECT_NE(form.minimumSize(), form.maximumSize());
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(focus, controls.lbxUserList);
    EXPECT_TRUE(openAfterKeys);
    // Neither key is a way into the delete: no default and no cancel button.
    EXPECT_TRUE(fixture.windowing.events.empty());
    EXPECT_FALSE(controls.btnDelete->isDefault());
    EXPECT_FALSE(controls.btnCancel->isDefault());

    // Positions are given in twips and go through the same conversion as the form size above.
    const struct {
        QWidget* control;
        int left, top, width, height;
    } places[] = {
        {controls.lbxUserList, 120, 120, 2892, 1200},
        {controls.btnDelete, 3120, 240, 852, 372},
        {controls.btnCancel, 3120, 840, 852, 372},
    };
    for (const auto& p : places) {
        EXPECT_EQ(p.control->geometry(), TwipsRect(p.left, p.top, p.width, p.height))
            << p.control->objectName().toStdString();
        EXPECT_TRUE(p.control->font().bold()) << p.control->objectName().toStdString();
    }
    EXPECT_EQ(controls.btnDelete->text(), QStringLiteral("Delete"));
    EXPECT_EQ(controls.btnCancel->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(TabChain(controls.lbxUserList, 4),
              (std::vector<QWidget*>{controls.lbxUserList, controls.btnDelete, controls.btnCancel}));
    // RunModal reports true once Cancel has closed the form. This comes last because the checks
    // above need no further run.
    EXPECT_TRUE(RunModal(form, [&] { controls.btnCancel->click(); }));
}

} // namespace
} // namespace tallowick::testing
