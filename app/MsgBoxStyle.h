// Message-box styles, answers and pointer codes as the program's procedures pass them.
#pragma once

namespace tallowick {

inline constexpr int vbOKOnly = 0;
inline constexpr int vbYesNo = 4;
inline constexpr int vbCritical = 16;
inline constexpr int vbQuestion = 32;
inline constexpr int vbExclamation = 48;
inline constexpr int vbInformation = 64;
// The button bits of a style: the low nibble.
inline constexpr int kButtonMask = 0x0F;
inline constexpr int kIconMask = 0x70;

inline constexpr int vbOK = 1;
inline constexpr int vbYes = 6;
inline constexpr int vbNo = 7;

inline constexpr int vbDefault = 0;
inline constexpr int vbHourglass = 11;

// Code 13 in a prompt starts a new line.
inline constexpr char vbCr = '\r';

} // namespace tallowick
