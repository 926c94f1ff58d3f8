// The limit programs on the Qt side, as plain as Qt Widgets allows: "--start" shows one main
// window and one modal dialog; "--list=FILE" also holds FILE's lines in a QListWidget in that
// dialog and prints its peak resident memory (KiB) once the list is painted.
#include "bench/ListPaintWatch.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QListWidget>
#include <QMainWindow>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Bare Main"));
    main.resize(491, 291);
    main.show();
    QDialog dialog(&main);
    dialog.setWindowTitle(QStringLiteral("Bare Dialog"));
    dialog.resize(273, 112);

    const QString listArgument = arguments.size() > 1 ? arguments[1] : QString();
    if (listArgument.startsWith(QLatin1String("--list="))) {
        QStringList lines;
        {
            QFile file(listArgument.mid(7));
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
