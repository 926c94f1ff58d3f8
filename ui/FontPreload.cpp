// The two font preloads.
#include "ui/FontPreload.h"

#include <QFontDatabase>
#include <QStringList>

#include <fontconfig/fontconfig.h>

namespace tallowick {

// Fontconfig makes its configuration current atomically, so Qt asking for it meanwhile at
// worst loads it a second time.
FontConfigurationPreload::FontConfigurationPreload() : loading_([] { (void)FcInit(); }) {}

FontConfigurationPreload::~FontConfigurationPreload() {
    loading_.join();
}

FontListPreload::FontListPreload() : loading_([] { (void)QFontDatabase::families(); }) {}

FontListPreload::~FontListPreload() {
    loading_.join();
}

} // namespace tallowick
