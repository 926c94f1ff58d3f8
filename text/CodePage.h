// Windows-1252, the code page of the program's texts: conversion at the edges (UTF-8 in the
// user file, UTF-16 in Qt strings) and the legacy runtime's upper-casing.
#pragma once

#include "text/Outcome.h"

#include <optional>
#include <string>
#include <string_view>

namespace tallowick::codepage {

// The Unicode code point of one Windows-1252 code. The five codes the code page leaves
// undefined map to the C1 controls of the same value, so all 256 codes round-trip.
char32_t ToUnicode(unsigned char code);

// Whether the code stands for a control character: C0 (below 0x20), DEL, or one of the five
// undefined codes, which are the C1 controls U+0081, U+008D, U+008F, U+0090 and U+009D. The
// code page's printable characters in 0x80-0x9F (the euro sign, curly quotes) are not.
bool IsControl(char code);

// The Windows-1252 code of a code point, or nothing when the code page has no such character.
std::optional<unsigned char> FromUnicode(char32_t codePoint);

// UTF-8 of a Windows-1252 text.
std::string ToUtf8(std::string_view text);

// A UTF-8 text as Windows-1252, or nothing when it holds a character outside the code page
// or is not valid UTF-8.
std::optional<Text> FromUtf8(std::string_view utf8);

// Like FromUtf8, with '?' for each character the code page lacks; for texts that must be
// shown whatever they hold (an error description, a name written into the file by hand).
Text FromUtf8Lossy(std::string_view utf8);

// UCase of the legacy runtime: a-z, the accented small letters and š œ ž ÿ become capitals;
// ß, µ and everything else stay, and the length never changes.
unsigned char UpperCode(unsigned char code);
Text UCase(std::string_view text);

} // namespace tallowick::codepage
