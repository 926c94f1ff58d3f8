// Qt implementation of the windowing services.
#include "ui/QtWindowing.h"

#include "text/QtText.h"
#include "ui/FormLayout.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>

#include <cstdlib>

namespace tallowick {
namespace {

// Carries out the program's message box, sound, cursor and exit requests through Qt Widgets. A
// message box maps its style to an icon and buttons, blocks until answered and returns the answer
// in the program's own constants. The one state kept between calls is whether the wait cursor is
// up.
QMessageBox::Icon IconOf(MsgBoxStyle style) {
    switch (style.icon()) {
    case vbCritical.number():
        return QMessageBox::Critical;
    case vbQuestion.number():
        return QMessageBox::Question;
    case vbExclamation.number():
        return QMessageBox::Warning;
    case vbInformation.number():
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

MsgBoxAnswer QtWindowing::MsgBox(const Text& prompt, MsgBoxStyle style, const Text& title) {
    // Callers separate lines with a carriage return, which becomes a newline here so that the
    // plain-text box breaks the line.
    QMessageBox box(IconOf(style), ToQString(title), ToQString(prompt).replace(QChar('\r'), QChar('\n')),
                    QMessageBox::NoButton, QApplication::activeWindow());
    box.setObjectName(QStringLiteral("MsgBox"));
    box.setTextFormat(Qt::PlainText);
    if (style.buttons() == vbYesNo.number()) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        // Escape and the close box answer No.
        box.setEscapeButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes ? vbYes : vbNo;
    }
    // Every other button set, 10 of style 42 among them, is shown as OK.
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return vbOK;
}

void QtWindowing::Beep() { QApplication::beep(); }

void QtWindowing::SetMousePointer(MousePointer pointer) {
    const bool busy = pointer == vbHourglass;
    // Qt stacks override cursors, so one is pushed or popped only on a change: two hourglass calls
    // in a row push one, and a single restore clears it.
    if (busy && !busy_) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (!busy && busy_) {
        QGuiApplication::restoreOverrideCursor();
    }
    busy_ = busy;
}

// _Exit runs no destructors or atexit handlers and does not return.
void QtWindowing::End(EndStatus status) { std::_Exit(static_cast<int>(status)); }

void QtWindowing::SendTab() {
    if (QWidget* target = QApplication::focusWidget()) {
        // The event queue takes ownership of posted events, so they are allocated here but not
        // deleted here.
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier));
        QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Tab, Qt::NoModifier));
    }
}

TwipsSize QtWindowing::ScreenSize() const {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return {};
    }
    const QSize pixels = screen->geometry().size();
    return {PixelsToTwips(pixels.width()), PixelsToTwips(pixels.height())};
}

} // namespace tallowick
