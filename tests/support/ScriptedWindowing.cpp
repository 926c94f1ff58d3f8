// The scripted windowing layer.
#include "support/ScriptedWindowing.h"

#include <gtest/gtest.h>

#include <ostream>

namespace tallowick {

std::ostream& operator<<(std::ostream& out, MsgBoxStyle style) {
    return out << style.number();
}

void PrintTo(MsgBoxAnswer answer, std::ostream* out) {
    *out << static_cast<int>(answer);
}

} // namespace tallowick

namespace tallowick::testing {

void PrintTo(const ShownBox& box, std::ostream* out) {
    *out << "{\"" << box.prompt << "\", " << box.style << ", \"" << box.title << "\"}";
}

MsgBoxAnswer ScriptedWindowing::MsgBox(const Text& prompt, MsgBoxStyle style, const Text& title) {
    // Logged before onBox runs, so the callback already finds this box in boxes and events.
    boxes.push_back({prompt, style, title});
    events.push_back("box " + std::to_string(style.number()) + " " + title + "|" + prompt);
    if (onBox) {
        onBox(boxes.back());
    }
    // Only a Yes/No box takes from the queue; any other gets vbOK and leaves the queued answers
    // for later boxes.
    if (style.buttons() != vbYesNo.number()) {
        return vbOK;
    }
    // ADD_FAILURE marks the test failed but does not stop it, so an answer must still go back to
    // the caller.
    if (answers_.empty()) {
        ADD_FAILURE() << "a Yes/No box needed an answer the test did not queue: \"" << title << "\": " << prompt;
        return vbNo;
    }
    // Answers leave in the order they were queued.
    const MsgBoxAnswer answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void ScriptedWindowing::Beep() {
    ++beeps;
    events.emplace_back("beep");
}

void ScriptedWindowing::SetMousePointer(MousePointer pointer) {
    pointers.push_back(pointer);
    events.push_back("pointer " + std::to_string(static_cast<int>(pointer)));
}

void ScriptedWindowing::End(EndStatus status) {
    // Only recorded: control returns to the caller, and the test's process goes on.
    ended = true;
    endStatus = status;
    // An end the user chose logs as "end"; any other carries its exit status.
    events.push_back(status == EndStatus::Normal ? std::string("end")
                                                 : "end " + std::to_string(static_cast<int>(status)));
}

void ScriptedWindowing::SendTab() {
    events.emplace_back("tab");
}

// Resets the log alone; queued answers, the onBox callback and the screen size stay as they were.
void ScriptedWindowing::Clear() {
    boxes.clear();
    events.clear();
    pointers.clear();
    beeps = 0;
    ended = false;
    endStatus = EndStatus::Normal;
}

} // namespace tallowick::testing
