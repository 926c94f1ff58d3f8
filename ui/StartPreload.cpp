// The start-up preloads.
#include "ui/StartPreload.h"

#include <QDBusConnection>
#include <QFontDatabase>
#include <QStringList>

#include <fontconfig/fontconfig.h>

namespace tallowick {

BackgroundStart PreloadFontConfiguration() {
    // Fontconfig makes its configuration current atomically, so Qt asking for it meanwhile at
    // worst loads it a second time.
    return BackgroundStart([] { (void)FcInit(); });
}

BackgroundStart PreloadFontList() {
    return BackgroundStart([] { (void)QFontDatabase::families(); });
}

BackgroundStart PreloadSessionBus() {
    // Qt keeps one session-bus connection; whoever asks first makes it, the others wait for it.
    return BackgroundStart([] { (void)QDBusConnection::sessionBus().isConnected(); });
}

} // namespace tallowick
