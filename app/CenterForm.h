// CenterForm, the one procedure of the program's module on forms: a dialog in the middle of
// the screen.
#pragma once

#include "app/Windowing.h"

namespace tallowick {

// A form as CenterForm sees it: outer size and place in twips.
class PlaceableForm {
public:
    virtual ~PlaceableForm() = default;
    virtual float Width() const = 0;
    virtual float Height() const = 0;
    virtual void SetLeft(float twips) = 0;
    virtual void SetTop(float twips) = 0;
};

// Places the form in the middle of the screen; a form larger than the screen gets a
// negative place.
void CenterForm(const Windowing& windowing, PlaceableForm& form);

} // namespace tallowick
