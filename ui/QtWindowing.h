// The windowing layer over Qt Widgets: real message boxes, the system beep, the override
// cursor and an immediate process end.
#pragma once

#include "app/Windowing.h"

namespace tallowick {

class QtWindowing : public Windowing {
public:
    MsgBoxAnswer MsgBox(const Text& prompt, MsgBoxStyle style, const Text& title) override;
    void Beep() override;
    void SetMousePointer(MousePointer pointer) override;
    void End(EndStatus status) override;
    void SendTab() override;
    TwipsSize ScreenSize() const override;

private:
    bool busy_ = false;
};

} // namespace tallowick
