// How the two user lists open: the focus in the list and no line current, so that none is drawn
// as if selected while More Info and Delete see no selection; the first Down or click selects.
#include "UiTestKit.h"
#include "support/UserFileFixture.h"
#include "ui/UserListBox.h"
#include "ui/frmDeleteUser.h"
#include "ui/frmListUsers.h"

#include <QTest>

namespace tallowick::testing {
namespace {

// ADMIN has level 5, so frmListUsers shows all three lines and not just the own one. The click
// case needs this, as it picks the second row.
std::vector<FixtureUser> Users() {
    return {
        {"ADMIN", "ADA ADMIN", ValidPasswordText("SECRET1", "5")},
        {"BOB", "BOB BAKER", ValidPasswordText("BOBPASS1", "2")},
        {"CARL", "CARL CLERK", ValidPasswordText("CARLPASS1", "2")},
    };
}

enum class Select { Down, Click };

struct OpeningCase {
    const char* name;
    // Builds the form once the fixture's module exists. Returning the common base lets one test
    // body drive both dialogs.
    std::function<std::unique_ptr<LegacyForm>(AccessModule&)> make;
    Select select;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const OpeningCase& c, std::ostream* out) {
    *out << c.name;
}

// The defaults are the wrong answers for a freshly opened list, so a check fails if its value was
// never read. A row of -1 means no row.
struct Seen {
    bool focusInList = false;
    bool current = true;
    bool selected = true;
    int selectedRow = -1;
    int currentRow = -1;
};

class ListOpening : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(ListOpening, NoLineLooksSelectedUntilTheUserPicksOne) {
    const OpeningCase& c = GetParam();
    ModuleFixture fixture(Users());
    fixture.LogIn("ADMIN");
    const auto form = c.make(fixture.module);
    auto* list = form->findChild<UserListBox*>(QStringLiteral("lbxUserList"));
    Seen opened;
    Seen picked;
    RunModal(*form, [&] {
        // Qt reports an application-wide focus widget only for the active window, so the form is
        // made active before the focus is read.
        QApplication::setActiveWindow(form.get());
        opened.focusInList = QApplication::focusWidget() == list;
        opened.current = list->currentIndex().isValid();
        opened.selected = list->SelectedLine().has_value();
        if (c.select == Select::Down) {
            QTest::keyClick(list, Qt::Key_Down);
        } else {
            // An item view takes its mouse input on the viewport, and visualRect is given in the
            // viewport's coordinates.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                              list->visualRect(list->model()->index(1, 0)).center());
        }
        const auto selected = list->SelectedLine();
        picked.selectedRow = selected ? selected->row : -1;
        picked.currentRow = list->currentIndex().row();
    });
    EXPECT_TRUE(opened.focusInList);
    EXPECT_FALSE(opened.current) << "a current line is drawn with a focus frame, as if selected";
    EXPECT_FALSE(opened.selected);
    // Down with no current line lands on row 0, while the click aims at row 1. The different rows
    // show that a click picks the line under it and not simply the first.
    const int expected = c.select == Select::Down ? 0 : 1;
    EXPECT_EQ(picked.selectedRow, expected);
    EXPECT_EQ(picked.currentRow, expected);
}

// Gives each form type a plain function with the same signature, which can be stored in
// OpeningCase::make.
template <typename Form> std::unique_ptr<LegacyForm> Make(AccessModule& module) {
    return std::make_unique<Form>(module, nullptr);
}

INSTANTIATE_TEST_SUITE_P(BothLists, ListOpening,
                         ::testing::Values(OpeningCase{"ListUsersDown", Make<frmListUsers>, Select::Down},
                                           OpeningCase{"ListUsersClick", Make<frmListUsers>, Select::Click},
                                           OpeningCase{"DeleteUserDown", Make<frmDeleteUser>, Select::Down},
                                           OpeningCase{"DeleteUserClick", Make<frmDeleteUser>, Select::Click}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace tallowick::testing
