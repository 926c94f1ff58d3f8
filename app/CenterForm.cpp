// CenterForm.
#include "app/CenterForm.h"

namespace tallowick {

void CenterForm(const Windowing& windowing, PlaceableForm& form) {
    const TwipsSize screen = windowing.ScreenSize();
    // Halving the difference leaves equal margins: a 9000-twip form on a 15000-twip screen starts
    // at 3000.
    form.SetLeft((screen.width - form.Width()) / 2.0f);
    form.SetTop((screen.height - form.Height()) / 2.0f);
}

} // namespace tallowick
