// The limit programs on the Qt side, as plain as Qt Widgets allows: "--start" shows one main
// window and one modal dialog, empty; "--windows" shows the program's two first windows with
// their texts (the menu bar's items; the login dialog's labels, boxes, message line and
// buttons) in Qt's default font, with no store and no threads; "--list=FILE" holds FILE's
// lines in a QListWidget in the empty dialog and prints its peak resident memory (KiB) once
// the list is painted.
#include "bench/ListPaintWatch.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

// The main window's menu bar and the login dialog's controls, at their pixel places at 96 DPI.
void AddTexts(QMainWindow& main, QDialog& dialog) {
    QMenuBar* bar = main.menuBar();
    bar->setNativeMenuBar(false);
    bar->addAction(QStringLiteral("&Exit"));
    QMenu* menu = bar->addMenu(QStringLiteral("&Password"));
    for (const char* caption : {"&List Users", "&Change PW", "&New User", "&Delete User", "&Enter PW"}) {
        menu->addAction(QString::fromLatin1(caption));
    }
    main.resize(491, 268 + bar->sizeHint().height());

    dialog.setFixedSize(269, 105);
    (new QLabel(QStringLiteral("Enter your User ID:"), &dialog))->setGeometry(24, 0, 105, 13);
    (new QLineEdit(&dialog))->setGeometry(24, 16, 113, 22);
    (new QLabel(QStringLiteral("Enter your password:"), &dialog))->setGeometry(24, 40, 117, 13);
    auto* password = new QLineEdit(&dialog);
    password->setGeometry(24, 56, 113, 22);
    password->setEchoMode(QLineEdit::Password);
    (new QLabel(&dialog))->setGeometry(24, 88, 4, 13);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setGeometry(184, 16, 65, 25);
    ok->setDefault(true);
    (new QPushButton(QStringLiteral("Cancel"), &dialog))->setGeometry(184, 56, 65, 25);
}

} // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const QString mode = arguments.size() > 1 ? arguments[1] : QString();
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Bare Main"));
    main.resize(491, 291);
    QDialog dialog(&main);
    dialog.setWindowTitle(QStringLiteral("Bare Dialog"));
    dialog.resize(273, 112);
    if (mode == QLatin1String("--windows")) {
        AddTexts(main, dialog);
    }
    main.show();

    if (mode.startsWith(QLatin1String("--list="))) {
        QStringList lines;
        {
            QFile file(mode.mid(7));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(file.fileName()));
                return 1;
            }
            lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        auto* list = new QListWidget(&dialog);
        list->setObjectName(QStringLiteral("lbxUserList"));
        list->setGeometry(8, 8, 193, 80);
        list->setUniformItemSizes(true);
        list->addItems(lines);
        lines.clear();
        tallowick::bench::ListPaintWatch watch([] {
            std::printf("%ld\n", tallowick::bench::PeakResidentKiB());
            std::fflush(stdout);
            std::_Exit(0);
        });
        dialog.exec();
        return 1;
    }
    return dialog.exec();
}
