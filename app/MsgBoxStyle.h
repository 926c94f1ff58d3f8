// Message-box styles, answers and pointer codes as the program's procedures pass them.
#pragma once

#include <cstdint>

namespace tallowick {

// A style is the design's number: a button set in the low nibble plus an icon, such as
// vbYesNo + vbCritical = 20. A number converts to a style, so that tests can write the
// design's own figures as they stand; a procedure names the style it shows (Windowing refuses
// a bare number), and an answer is a type of its own.
class MsgBoxStyle {
public:
    constexpr MsgBoxStyle(int number) : number_(number) {}

    constexpr int number() const { return number_; }
    constexpr int buttons() const { return number_ & 0x0F; }
    constexpr int icon() const { return number_ & 0x70; }

    friend constexpr MsgBoxStyle operator+(MsgBoxStyle a, MsgBoxStyle b) { return a.number_ + b.number_; }
    friend constexpr MsgBoxStyle operator|(MsgBoxStyle a, MsgBoxStyle b) { return a.number_ | b.number_; }
    friend constexpr bool operator==(MsgBoxStyle a, MsgBoxStyle b) = default;

private:
    int number_;
};

inline constexpr MsgBoxStyle vbOKOnly = 0;
inline constexpr MsgBoxStyle vbYesNo = 4;
inline constexpr MsgBoxStyle vbCritical = 16;
inline constexpr MsgBoxStyle vbQuestion = 32;
inline constexpr MsgBoxStyle vbExclamation = 48;
inline constexpr MsgBoxStyle vbInformation = 64;

// The button pressed, with the design's numbers; None before any Yes/No box was answered.
enum class MsgBoxAnswer : std::int16_t { None = 0, OK = 1, Yes = 6, No = 7 };
inline constexpr MsgBoxAnswer vbOK = MsgBoxAnswer::OK;
inline constexpr MsgBoxAnswer vbYes = MsgBoxAnswer::Yes;
inline constexpr MsgBoxAnswer vbNo = MsgBoxAnswer::No;

// The program-wide pointer, with the design's numbers; a bare number is not one.
enum class MousePointer : std::int16_t { Default = 0, Hourglass = 11 };
inline constexpr MousePointer vbDefault = MousePointer::Default;
inline constexpr MousePointer vbHourglass = MousePointer::Hourglass;

// Code 13 in a prompt starts a new line.
inline constexpr char vbCr = '\r';

} // namespace tallowick
