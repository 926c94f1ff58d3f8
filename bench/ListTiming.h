// The list figures' clock and their limit's fill, shared by the file's and the server's
// benchmarks: from before a dialog is built to the end of its list's first paint.
#pragma once

#include "bench/ListPaintWatch.h"

#include <QDialog>
#include <QListWidget>
#include <QMainWindow>
#include <QStringList>

#include <chrono>

namespace tallowick::bench {

// Opens the dialog, and reports the seconds from before its construction to the end of the
// list's first paint; the dialog closes itself there, so its destruction is not counted.
template <typename Open> double TimeUntilPainted(Open open) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point painted;
    QDialog* shown = nullptr;
    ListPaintWatch watch([&] {
        painted = Clock::now();
        if (shown != nullptr) {
            shown->done(0);
        }
    });
    const auto started = Clock::now();
    open(shown);
    return std::chrono::duration<double>(painted - started).count();
}

// The list limit: readRows() reads every ID and name from the store, then a QListWidget with
// uniform item sizes is filled in bulk from lines sorted beforehand, in a dialog, until painted.
template <typename ReadRows> double TimeListLimit(QMainWindow& main, const QStringList& presorted, ReadRows readRows) {
    return TimeUntilPainted([&](QDialog*& shown) {
        QDialog dialog(&main);
        shown = &dialog;
        readRows();
        auto* list = new QListWidget(&dialog);
        list->setObjectName(QStringLiteral("lbxUserList"));
        list->setGeometry(8, 8, 193, 80);
        list->setUniformItemSizes(true);
        list->addItems(presorted);
        dialog.exec();
    });
}

} // namespace tallowick::bench
