// What the window tests share: one QApplication and modal run from tests/support, a watcher that
// meets the dialogs a handler opens, and helpers for keys, the Tab order and list boxes.
#pragma once

#include "support/DialogControls.h"
#include "support/RealWidgets.h"
#include "text/QtText.h"
#include "ui/FormLayout.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>
#include <QRect>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Qt strings print as their text when a comparison fails.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace tallowick::testing {

// Meets every modal window that becomes active while it lives, once each, and hands it to
// the handler. A window the handler takes (returns true for) and leaves open is closed
// afterwards, so that a test cannot hang on it.
class ModalWatcher {
public:
    explicit ModalWatcher(std::function<bool(QWidget*)> handler) : handler_(std::move(handler)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start(0);
    }

    // The objectNames of the windows the handler took, in order.
    std::vector<std::string> taken;

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        for (const auto& seen : seen_) {
            if (seen == modal) {
                return;
            }
        }
        seen_.emplace_back(modal);
        QPointer<QWidget> guard(modal);
        if (!handler_(modal)) {
            return;
        }
        taken.push_back(modal->objectName().toStdString());
        if (guard && guard->isVisible()) {
            if (auto* dialog = qobject_cast<QDialog*>(guard.data())) {
                dialog->done(QDialog::Rejected);
            } else {
                guard->close();
            }
        }
    }

    std::function<bool(QWidget*)> handler_;
    std::vector<QPointer<QWidget>> seen_;
    QTimer timer_;
};

// Where a control placed at these twips sits, in pixels.
inline QRect TwipsRect(int left, int top, int width, int height) {
    return QRect(TwipsToPixels(left), TwipsToPixels(top), TwipsToPixels(width), TwipsToPixels(height));
}

// The controls the Tab key visits from `first` on, `count` of them.
inline std::vector<QWidget*> TabChain(QWidget* first, int count) {
    std::vector<QWidget*> chain;
    QWidget* widget = first;
    while (static_cast<int>(chain.size()) < count) {
        chain.push_back(widget);
        do {
            widget = widget->nextInFocusChain();
        } while (widget != first && (!(widget->focusPolicy() & Qt::TabFocus) || widget->isWindow()));
        if (widget == first) {
            break;
        }
    }
    return chain;
}

// The next control that Tab reaches; labels sit in the chain but take no focus.
inline QWidget* NextTabStop(QWidget* control) {
    QWidget* next = control->nextInFocusChain();
    while (next != control && (next->focusPolicy() == Qt::NoFocus || control->isAncestorOf(next))) {
        next = next->nextInFocusChain();
    }
    return next;
}

// Types one character the way a keyboard would, also where QTest's ASCII table has no key.
inline void TypeCharacter(QWidget* control, QChar character) {
    QTest::sendKeyEvent(QTest::Press, control, Qt::Key_unknown, QString(character), Qt::NoModifier);
    QTest::sendKeyEvent(QTest::Release, control, Qt::Key_unknown, QString(character), Qt::NoModifier);
}

// Counts the Enter keys that reach a control.
class EnterSpy : public QObject {
public:
    explicit EnterSpy(QWidget* target) { target->installEventFilter(this); }
    int enters = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            enters += key == Qt::Key_Return || key == Qt::Key_Enter;
        }
        return false;
    }
};

} // namespace tallowick::testing
