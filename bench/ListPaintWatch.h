// Tells when a list named "lbxUserList" has been painted for the first time: the moment the
// list-loading figures stop. The callback runs from the event loop right after that paint.
#pragma once

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <functional>
#include <utility>

namespace tallowick::bench {

class ListPaintWatch : public QObject {
public:
    explicit ListPaintWatch(std::function<void()> painted) : painted_(std::move(painted)) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~ListPaintWatch() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!fired_ && event->type() == QEvent::Paint && watched->parent() != nullptr &&
            watched->parent()->objectName() == QLatin1String("lbxUserList")) {
            fired_ = true;
            // Queued, so it runs once this paint (and the flush of its window) is done.
            QTimer::singleShot(0, this, [this] { painted_(); });
        }
        return false;
    }

private:
    std::function<void()> painted_;
    bool fired_ = false;
};

// Peak resident memory of this process in KiB, from /proc/self/status; -1 when unreadable.
long PeakResidentKiB();

} // namespace tallowick::bench
