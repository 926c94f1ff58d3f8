// The main window on real widgets: its menu in order, the level check of the two
// administrator items, the end of the program, its icon and its client area.
#include "UiTestKit.h"
#include "support/UserFileFixture.h"
#include "ui/MainForm.h"
#include "ui/ProgramIcon.h"
#include "ui/frmPassWord.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <set>

namespace tallowick::testing {
namespace {

// Triggers the main window's menu items and checks which dialogs open and which beeps, boxes and
// program ends are recorded. A test that opens dialogs sets up a ModalWatcher before the trigger,
// because the dialog runs and is closed while the trigger is still under way. The level tests
// change the current user in the module under the window and expect the next click to follow it.
// The remaining tests look at the menu's order, the icon's colours and the window's place and
// size.
std::vector<FixtureUser> Users() {
    return {
        {"ADMIN", "ADMINISTRATOR", ValidPasswordText("ADMINPW", "5")},
        {"STAFF", "STAFF MEMBER", ValidPasswordText("STAFFPW", "2")},
        {"MANAGER", "MANAGER ONE", ValidPasswordText("MGRPW", "4")},
    };
}

// Uses EXPECT because ASSERT returns without a value and so cannot stand in a function that
// returns one. A missing item is reported by its name.
QAction* Item(MainForm& form, const char* name) {
    auto* action = form.findChild<QAction*>(QString::fromLatin1(name));
    EXPECT_NE(action, nullptr) << name;
    return action;
}

// Closes whichever of the program's dialogs opens, by its close box, and notes its name.
ModalWatcher ClosingEveryDialog() {
    // Returned as an unnamed temporary, so under C++17 the watcher is built directly in the
    // caller's variable and is never copied or moved.
    return ModalWatcher([](QWidget* window) {
        if (window->isVisible()) {
            window->close();
        }
        return true;
    });
}

// No user is logged in here, yet every password item must be enabled and visible: the level is
// checked on the click, not by greying items out.
TEST(MainMenu, BarAndItemsInOrder) {
    ModuleFixture fixture(Users());
    MainForm form(fixture.module);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Tallowick"));
    const QList<QAction*> bar = form.menuBar()->actions();
    // Stops the test before the indexing below if the bar has fewer than two entries.
    ASSERT_EQ(bar.size(), 2);
    EXPECT_EQ(bar[0]->text(), QStringLiteral("&Exit"));
    EXPECT_EQ(bar[0]->objectName(), QStringLiteral("mnuExit"));
    // Exit has no submenu, so it acts directly from the bar.
    EXPECT_EQ(bar[0]->menu(), nullptr);
    EXPECT_EQ(bar[1]->text(), QStringLiteral("&Password"));
    EXPECT_EQ(bar[1]->objectName(), QStringLiteral("mnuPassword"));
    ASSERT_NE(bar[1]->menu(), nullptr);

    const std::vector<std::pair<QString, QString>> expected = {
        {QStringLiteral("mnu_PW_List"), QStringLiteral("&List Users")},
        {QStringLiteral("mnu_PW_Change"), QStringLiteral("&Change PW")},
        {QStringLiteral("mnu_PW_New"), QStringLiteral("&New User")},
        {QStringLiteral("mnu_PW_Delete"), QStringLiteral("&Delete User")},
        {QStringLiteral("mnu_PW_Enter"), QStringLiteral("&Enter PW")},
    };
    std::vector<std::pair<QString, QString>> items;
    for (QAction* action : bar[1]->menu()->actions()) {
        items.emplace_back(action->objectName(), action->text());
        EXPECT_TRUE(action->isEnabled() && action->isVisible()) << action->objectName().toStdString();
    }
    EXPECT_EQ(items, expected);
}

struct LevelCase {
    const char* name;
    // A text, not a number, so that empty and non-digit levels can be tried too.
    Text level;
    bool admitted;
};

class LevelCheck : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelCheck, OnlyLevelFiveOpensTheAdministratorDialogs) {
    const LevelCase& c = GetParam();
    const struct {
        const char* item;
        const char* dialog;
    } items[] = {{"mnu_PW_New", "frmNewUser"}, {"mnu_PW_Delete", "frmDeleteUser"}};
    // Each item gets its own fixture, so boxes and beeps from the first cannot be taken for those
    // of the second.
    for (const auto& item : items) {
        ModuleFixture fixture(Users());
        fixture.LogIn("STAFF");
        // Overrides the "2" that STAFF has on record, after the login and before the click.
        fixture.module.CurrentLevel = c.level;
        MainForm form(fixture.module);
        ModalWatcher watcher = ClosingEveryDialog();
        Item(form, item.item)->trigger();
        if (c.admitted) {
            EXPECT_EQ(watcher.taken, std::vector<std::string>{item.dialog}) << item.item;
            EXPECT_TRUE(fixture.windowing.boxes.empty()) << item.item;
            EXPECT_EQ(fixture.windowing.beeps, 0) << item.item;
        } else {
            EXPECT_TRUE(watcher.taken.empty()) << item.item;
            // Nothing but the beep and the box may be recorded. Title and prompt are compared
            // letter for letter, so the spelling here has to match the program's.
            EXPECT_EQ(fixture.windowing.events,
                      (std::vector<std::string>{"beep", "box 16 Insufficeint Access Level|Your Access Level is not "
                                                        "sufficeint to access this function."}))
                << item.item;
        }
        EXPECT_FALSE(fixture.windowing.ended);
    }
}

// Only exactly "5" is admitted. "6" is refused, so this is a test for equality and not for a
// minimum level.
INSTANTIATE_TEST_SUITE_P(Levels, LevelCheck,
                         ::testing::Values(LevelCase{"Guest", "1", false}, LevelCase{"Staff", "2", false},
                                           LevelCase{"Supervisor", "3", false}, LevelCase{"Management", "4", false},
                                           LevelCase{"Administrator", "5", true}, LevelCase{"Six", "6", false},
                                           LevelCase{"NotADigit", "x", false}, LevelCase{"Bar", "|", false},
                                           LevelCase{"Empty", "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// One main window lives through two logins, so a level remembered when the window was built would
// fail here.
TEST(LevelCheck, FollowsTheUserOfANewLogin) {
    ModuleFixture fixture(Users());
    fixture.LogIn("STAFF");
    MainForm form(fixture.module);
    Text nextLogin[2];
    int logins = 0;
    ModalWatcher watcher([&](QWidget* window) {
        if (auto* login = dynamic_cast<frmPassWord*>(window)) {
            // The password is formed from the ID, "ADMIN" giving "ADMINPW" and "STAFF" giving
            // "STAFFPW". MANAGER does not fit this pattern and cannot be used here.
            LoginControls(*login).Attempt(nextLogin[logins], nextLogin[logins] + "PW");
            ++logins;
        }
        // A successful login has already closed its dialog. Closing is left for the other dialogs,
        // which are still open.
        if (window->isVisible()) {
            window->close();
        }
        return true;
    });
    const auto refusals = [&] {
        int count = 0;
        for (const auto& box : fixture.windowing.boxes) {
            // The comparison adds 1 or 0. The count runs over the whole test, so later checks
            // compare with the total so far.
            count += box.title == "Insufficeint Access Level";
        }
        return count;
    };

    Item(form, "mnu_PW_New")->trigger();
    EXPECT_EQ(refusals(), 1);

    // Must be set before the trigger, since the watcher reads it as the login dialog opens.
    nextLogin[0] = "ADMIN";
    Item(form, "mnu_PW_Enter")->trigger();
    ASSERT_EQ(fixture.module.CurrentUserID, "ADMIN");
    Item(form, "mnu_PW_New")->trigger();
    Item(form, "mnu_PW_Delete")->trigger();
    // Still one: both administrator items were admitted at level 5.
    EXPECT_EQ(refusals(), 1);

    nextLogin[1] = "STAFF";
    Item(form, "mnu_PW_Enter")->trigger();
    ASSERT_EQ(fixture.module.CurrentUserID, "STAFF");
    Item(form, "mnu_PW_Delete")->trigger();
    EXPECT_EQ(refusals(), 2);

    // Six clicks but four dialogs, because the first and the last click were refused before a
    // dialog opened.
    EXPECT_EQ(watcher.taken, (std::vector<std::string>{"frmPassWord", "frmNewUser", "frmDeleteUser", "frmPassWord"}));
    EXPECT_FALSE(fixture.windowing.ended);
}

// STAFF has level 2, which the administrator items refuse, so these two items must open without a
// level check.
TEST(MainMenu, ItemsWithoutCheckOpenTheirDialogAtAnyLevel) {
    const struct {
        const char* item;
        const char* dialog;
    } items[] = {{"mnu_PW_List", "frmListUsers"}, {"mnu_PW_Change", "frmChgPassword"}};
    for (const auto& item : items) {
        ModuleFixture fixture(Users());
        fixture.LogIn("STAFF");
        MainForm form(fixture.module);
        ModalWatcher watcher = ClosingEveryDialog();
        Item(form, item.item)->trigger();
        EXPECT_EQ(watcher.taken, std::vector<std::string>{item.dialog});
        EXPECT_TRUE(fixture.windowing.boxes.empty());
    }
}

TEST(MainEnd, ExitEndsTheProgramAtOnce) {
    ModuleFixture fixture(Users());
    MainForm form(fixture.module);
    Item(form, "mnuExit")->trigger();
    EXPECT_EQ(fixture.windowing.events, std::vector<std::string>{"end"});
}

// Closing the window must record the same single end as the Exit item.
TEST(MainEnd, TheCloseButtonEndsTheProgram) {
    ModuleFixture fixture(Users());
    MainForm form(fixture.module);
    form.show();
    form.close();
    EXPECT_EQ(fixture.windowing.events, std::vector<std::string>{"end"});
}

// Collects the distinct colours, alpha included. QImage::pixel looks up the palette, so two
// palette entries of the same colour count once.
std::set<QRgb> ColoursOf(const QImage& image) {
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            colours.insert(image.pixel(x, y));
        }
    }
    return colours;
}

TEST(MainLook, IconOf32By32InAtMost16Colours) {
    const QImage picture = ProgramIconImage();
    EXPECT_EQ(picture.size(), QSize(32, 32));
    // This is the length of the colour table, which is 0 for an image without one, so the pixels
    // are counted as well.
    EXPECT_LE(picture.colorCount(), 16);
    // Rules out a blank picture of a single colour.
    EXPECT_GT(ColoursOf(picture).size(), 1u);
    EXPECT_LE(ColoursOf(picture).size(), 16u);

    ModuleFixture fixture(Users());
    MainForm form(fixture.module);
    const QIcon icon = form.windowIcon();
    ASSERT_FALSE(icon.isNull());
    // The icon must hold this size itself; scaling from another could blend in new colours.
    EXPECT_TRUE(icon.availableSizes().contains(QSize(32, 32)));
    const QImage shown = icon.pixmap(QSize(32, 32)).toImage();
    EXPECT_EQ(shown.size(), QSize(32, 32));
    EXPECT_LE(ColoursOf(shown).size(), 16u);
}

TEST(MainLook, ClientAreaFromItsTwips) {
    ModuleFixture fixture(Users());
    MainForm form(fixture.module);
    form.show();
    // Lets the layout and the window's position settle before they are measured.
    QCoreApplication::processEvents();
    ASSERT_NE(form.centralWidget(), nullptr);
    // The central widget is measured because the window's own size also includes the menu bar.
    EXPECT_EQ(form.centralWidget()->size(), QSize(TwipsToPixels(7365), TwipsToPixels(4020)));
    // For a window, pos() is the corner of the outer frame, not of the client area.
    EXPECT_EQ(form.pos(), QPoint(TwipsToPixels(1095), TwipsToPixels(1770)));
}

} // namespace
} // namespace tallowick::testing
