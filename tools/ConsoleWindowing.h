// The windowing layer on a console: boxes become lines on standard error, a Yes/No question a
// prompt on the terminal, and the pointer and beep do nothing.
#pragma once

#include "app/Windowing.h"

#include <cstdio>

namespace tallowick::admin {

class ConsoleWindowing : public Windowing {
public:
    enum class Answering { Ask, AlwaysYes };

    explicit ConsoleWindowing(Answering answering = Answering::Ask, std::FILE* out = stderr)
        : answering_(answering), out_(out) {}

    MsgBoxAnswer MsgBox(const Text& prompt, MsgBoxStyle style, const Text& title) override;
    void Beep() override {}
    void SetMousePointer(MousePointer) override {}
    void End(EndStatus status) override;
    void SendTab() override {}
    TwipsSize ScreenSize() const override { return {}; }

private:
    Answering answering_;
    std::FILE* out_;
};

} // namespace tallowick::admin
