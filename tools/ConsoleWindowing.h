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

    // Information boxes are held back while a batch runs, so that a success is not printed
    // for a write that the rollback undoes.
    void HoldInformation(bool hold) { holdInformation_ = hold; }
    // Critical and information message boxes (questions aside) since the last reset: how the tool learns that WriteUser
    // or DeleteUser failed, since neither tells its caller.
    int CriticalBoxes() const { return criticalBoxes_; }
    int InformationBoxes() const { return informationBoxes_; }
    void ResetCounts() { criticalBoxes_ = informationBoxes_ = 0; }

private:
    Answering answering_;
    std::FILE* out_;
    bool holdInformation_ = false;
    int criticalBoxes_ = 0;
    int informationBoxes_ = 0;
};

} // namespace tallowick::admin
