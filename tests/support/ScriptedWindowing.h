// A windowing layer for tests: it logs every box, beep, pointer change and end, answers
// Yes/No boxes from a queue, and fails the test when a box needed an answer nobody queued.
#pragma once

#include "app/Windowing.h"

#include <deque>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace tallowick {

// Styles and answers print as the design's numbers in test messages.
std::ostream& operator<<(std::ostream& out, MsgBoxStyle style);
void PrintTo(MsgBoxAnswer answer, std::ostream* out);

} // namespace tallowick

namespace tallowick::testing {

struct ShownBox {
    Text prompt;
    MsgBoxStyle style = vbOKOnly;
    Text title;
    bool operator==(const ShownBox&) const = default;
};

// Boxes print as their three parts when a comparison fails.
void PrintTo(const ShownBox& box, std::ostream* out);

class ScriptedWindowing : public Windowing {
public:
    MsgBoxAnswer MsgBox(const Text& prompt, MsgBoxStyle style, const Text& title) override;
    void Beep() override;
    void SetMousePointer(MousePointer pointer) override;
    void End(EndStatus status) override;
    void SendTab() override;
    TwipsSize ScreenSize() const override { return screen; }

    // The answer (vbYes or vbNo) of the next Yes/No box.
    void QueueAnswer(MsgBoxAnswer answer) { answers_.push_back(answer); }
    bool AllAnswersUsed() const { return answers_.empty(); }
    // Forgets what was logged so far.
    void Clear();

    std::vector<ShownBox> boxes;
    // Everything in order: "beep", "pointer 11", "box <style> <title>|<prompt>", "end" (or
    // "end 4", an end with another status than Normal), "tab".
    std::vector<std::string> events;
    std::vector<MousePointer> pointers;
    int beeps = 0;
    bool ended = false;
    // The status of the last end; Normal until one comes.
    EndStatus endStatus = EndStatus::Normal;
    TwipsSize screen{15360, 11520};
    // Called while a box is "open", for tests that look at the screen behind it.
    std::function<void(const ShownBox&)> onBox;

private:
    std::deque<MsgBoxAnswer> answers_;
};

} // namespace tallowick::testing
