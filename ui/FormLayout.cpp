// The shared behaviour of the program's dialogs.
#include "ui/FormLayout.h"

#include "records/NewUserRules.h"
#include "text/CodePage.h"
#include "text/QtText.h"
#include "text/SecretMemory.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScreen>
#include <QValidator>

#include <cmath>

namespace tallowick {
namespace {

// Gives the dialogs their shared layout, life cycle and keys. Designed places in twips become
// pixels at the primary screen's resolution, and the helpers that add controls name and place
// them. ShowModal runs Form_Load and then the event loop; Unload, which reject also leads to, runs
// Form_Unload and ends that loop. Key presses pass the form's event filter first, where Enter and
// Escape become button clicks. An edit refused by a validator comes back through a callback to
// RefuseCharacter, which beeps and fills the message line.
double LogicalDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen 96 dots per inch are assumed, which also keeps PixelsToTwips from dividing
    // by zero.
    return screen != nullptr ? screen->logicalDotsPerInchY() : 96.0;
}

// Refuses an edit that would put a character outside the code page into the box, and in an ID
// or a name a control character too.
class CodePageValidator : public QValidator {
public:
    // An empty controlRefusal switches the control character check off. The parent, the guarded
    // control, owns the validator.
    CodePageValidator(std::function<void(const QString&)> onRefused, QString controlRefusal, QObject* parent)
        : QValidator(parent), onRefused_(std::move(onRefused)), controlRefusal_(std::move(controlRefusal)) {}

    // Answers Invalid or Acceptable, never Intermediate, so an edit is either taken or undone at
    // once. The control character check needs the converted text and therefore comes second.
    State validate(QString& input, int&) const override {
        const auto text = FromQString(input);
        if (!text) {
            onRefused_(kCodePageRefusal);
            return Invalid;
        }
        if (!controlRefusal_.isEmpty() && HasControlCharacter(*text)) {
            onRefused_(controlRefusal_);
            return Invalid;
        }
        return Acceptable;
    }

private:
    std::function<void(const QString&)> onRefused_;
    QString controlRefusal_;
};

} // namespace

// Rounds to the nearest pixel: at 96 dots per inch 7365 twips are 491 pixels, and 100 twips are
// 6.67, so 7.
int TwipsToPixels(double twips) {
    return static_cast<int>(std::lround(twips * LogicalDpi() / 1440.0));
}

// Does not undo the rounding of TwipsToPixels: at 96 dots per inch 100 twips become 7 pixels, and
// those come back as 105 twips.
float PixelsToTwips(int pixels) {
    return static_cast<float>(pixels * 1440.0 / LogicalDpi());
}

QFont LegacyFont(bool bold) {
    // The family is looked up once, at the first call, and kept for the life of the process. The
    // candidates stand in order of preference.
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* candidate :
             {"MS Sans Serif", "Microsoft Sans Serif", "Arial", "Liberation Sans", "DejaVu Sans"}) {
            if (families.contains(QLatin1String(candidate))) {
                return QString::fromLatin1(candidate);
            }
        }
        // With no candidate installed the name stays empty, and the sans serif style hint below
        // guides Qt's choice.
        return QString();
    }();
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    font.setBold(bold);
    return font;
}

QString FieldNameOf(const QString& caption) {
    QString name = caption.trimmed();
    if (name.endsWith(QLatin1Char(':'))) {
        name.chop(1);
    }
    // Trimmed a second time for blanks before the colon: " User ID : " becomes "User ID". Only one
    // colon is taken off.
    return name.trimmed();
}

QColor DialogGrey() {
    return QColor(192, 192, 192);
}

LegacyForm::LegacyForm(AccessModule& module, QWidget* parent) : QDialog(parent), module(module) {
    setModal(true);
    setFont(LegacyFont(true));
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, DialogGrey());
    setPalette(palette);
    setAutoFillBackground(true);
    // Enter and Escape are seen before the control that has the focus gets them.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        // On the application the filter sees the events of every window, which is why eventFilter
        // checks whose control is meant. Qt drops the filter when the form is destroyed.
        application->installEventFilter(this);
    }
}

int LegacyForm::ShowModal() {
    // Cleared for each showing, since Unload leaves it set and would otherwise do nothing the
    // second time.
    unloading_ = false;
    Form_Load();
    return exec();
}

void LegacyForm::Unload() {
    if (unloading_) {
        return;
    }
    // Set before Form_Unload runs, so that a handler which itself calls Unload, or a close
    // arriving meanwhile, does not run it again.
    unloading_ = true;
    Form_Unload();
    // The result is Accepted however the form was closed, so the number ShowModal returns does not
    // tell one way from another.
    done(QDialog::Accepted);
}

float LegacyForm::Width() const {
    // Measures the whole window with its frame, while SetClientTwips and SetSizableClientTwips set
    // the area inside it.
    return PixelsToTwips(frameGeometry().width());
}
float LegacyForm::Height() const {
    return PixelsToTwips(frameGeometry().height());
}
void LegacyForm::SetLeft(float twips) {
    move(TwipsToPixels(twips), pos().y());
}
void LegacyForm::SetTop(float twips) {
    move(pos().x(), TwipsToPixels(twips));
}

void LegacyForm::SetClientTwips(int width, int height) {
    setFixedSize(TwipsToPixels(width), TwipsToPixels(height));
}

void LegacyForm::SetSizableClientTwips(int width, int height) {
    // Qt hides a visible window when its flags change, so this belongs before the form is shown.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    resize(TwipsToPixels(width), TwipsToPixels(height));
}

void LegacyForm::Place(QWidget* control, int left, int top, int width, int height) {
    control->setGeometry(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

QLabel* LegacyForm::AddLabel(const char* name, const QString& caption, int left, int top, int width, int height) {
    auto* label = new QLabel(caption, this);
    label->setObjectName(QString::fromLatin1(name));
    // Keeps a text with angle brackets from being shown as markup.
    label->setTextFormat(Qt::PlainText);
    Place(label, left, top, width, height);
    // Labels size themselves to their text from their designed place.
    label->adjustSize();
    return label;
}

QLineEdit* LegacyForm::AddTextBox(const char* name, int left, int top, int width, int height, bool bold) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFont(LegacyFont(bold));
    Place(edit, left, top, width, height);
    GuardCodePage(edit);
    return edit;
}

QPushButton* LegacyForm::AddButton(const char* name, const QString& caption, int left, int top, int width, int height) {
    auto* button = new QPushButton(caption, this);
    button->setObjectName(QString::fromLatin1(name));
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, palette.color(QPalette::Base));
    button->setPalette(palette);
    // Only a button the form makes the default one answers an Enter typed elsewhere.
    button->setAutoDefault(false);
    Place(button, left, top, width, height);
    return button;
}

void LegacyForm::SetUpListBox(QListView* list, const char* name, int left, int top, int width, int height) {
    list->setObjectName(QString::fromLatin1(name));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // Every line has the same height, so long lists need not measure each one.
    list->setUniformItemSizes(true);
    Place(list, left, top, width, height);
}

void LegacyForm::NameField(QLabel* label, QWidget* field) {
    label->setBuddy(field);
    field->setAccessibleName(FieldNameOf(label->text()));
}

void LegacyForm::NameList(QAbstractItemView* list, const QString& name) {
    list->setAccessibleName(name);
}

void LegacyForm::ShowMessageLine(const QString& message) {
    if (messageLine_ == nullptr) {
        // Without a message line the beep of RefuseCharacter is all the user gets.
        return;
    }
    // The label's text is its accessible name, and setText tells a listening screen reader of
    // the change.
    messageLine_->setText(message);
    messageLine_->adjustSize();
}

void LegacyForm::GuardCodePage(QLineEdit* edit) {
    edit->setValidator(new CodePageValidator([this](const QString& why) { RefuseCharacter(why); }, {}, edit));
}

void LegacyForm::GuardCodePage(QComboBox* combo) {
    combo->setValidator(new CodePageValidator([this](const QString& why) { RefuseCharacter(why); }, {}, combo));
}

void LegacyForm::GuardUserText(QLineEdit* edit, const char* controlRefusal) {
    // Takes the place of the plain guard that AddTextBox installed, since a box has one validator
    // at a time. This one still checks the code page.
    edit->setValidator(new CodePageValidator([this](const QString& why) { RefuseCharacter(why); },
                                             QString::fromLatin1(controlRefusal), edit));
}

Text LegacyForm::TextOf(const QLineEdit* edit) {
    // Text that does not convert comes back empty, the same as an empty box.
    return FromQString(edit->text()).value_or(Text{});
}
Text LegacyForm::TextOf(const QComboBox* combo) {
    return FromQString(combo->currentText()).value_or(Text{});
}
Text LegacyForm::UpperCasedSecret(const QLineEdit* edit) {
    Text typed = TextOf(edit);
    Text upper = codepage::UCase(typed);
    // Only the copy made here is wiped. The returned text is still the secret and is the caller's
    // to wipe.
    Wipe(typed);
    return upper;
}

void LegacyForm::RefuseCharacter(const QString& why) {
    module.platform.Beep();
    ShowMessageLine(why);
}

void LegacyForm::PressCancel() {
    // A hidden or disabled cancel button leaves Escape without effect.
    if (cancelButton_ != nullptr && cancelButton_->isVisible() && cancelButton_->isEnabled()) {
        cancelButton_->click();
    }
}

// Tells whether the Enter is used up. A focused button comes before the default one, and a
// disabled button uses the key up without being clicked.
bool LegacyForm::PressForEnter(QWidget* target) {
    if (auto* focused = qobject_cast<QPushButton*>(target)) {
        if (focused->isEnabled()) {
            focused->click();
        }
        return true;
    }
    for (QPushButton* button : findChildren<QPushButton*>()) {
        if (button->isDefault() && button->isVisible()) {
            if (button->isEnabled()) {
                button->click();
            }
            // Also true for a disabled default button, so the Enter does not fall through to the
            // control.
            return true;
        }
    }
    // Without a default button the control gets its Enter.
    return false;
}

bool LegacyForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) {
        return false;
    }
    auto* target = qobject_cast<QWidget*>(watched);
    // A combo box's open list is a window of its own and keeps its keys.
    if (target == nullptr || target->window() != this) {
        return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    // The Enter of the numeric keypad carries this modifier and has to count as a plain one. With
    // Shift, Ctrl or Alt the key goes on to the control.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    if (modifiers != Qt::NoModifier) {
        return false;
    }
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        return PressForEnter(target);
    }
    if (key->key() == Qt::Key_Escape) {
        PressCancel();
        // Used up even when no button was pressed, or QDialog would take the Escape as a wish to
        // close.
        return true;
    }
    return false;
}

void LegacyForm::keyPressEvent(QKeyEvent* event) {
    // Answers an Escape that gets past the filter in the same way, before QDialog's handler could
    // reject the dialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        PressCancel();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void LegacyForm::showEvent(QShowEvent* event) {
    // QDialog would otherwise make the first button the default one, and a focused button the
    // default for as long as it has the focus.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        // Repeated at each showing to cover buttons that were not made by AddButton.
        button->setAutoDefault(false);
    }
    QDialog::showEvent(event);
}

// QDialog's own way out (Escape, the close box) goes through the Unload event.
void LegacyForm::reject() {
    // The base class's reject is left out, as Unload ends the dialog through done.
    Unload();
}

} // namespace tallowick
