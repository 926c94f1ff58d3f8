// Texts from the store shown on a terminal: control characters and characters a reader cannot
// see become visible escapes, so an ID or a name holding ESC cannot move the cursor, recolour
// or retitle the terminal, and two IDs that differ only in an invisible character look different.
#pragma once

#include "text/Outcome.h"

#include <string>
#include <string_view>

namespace tallowick::admin {

// The code-page text as UTF-8 with every character that IsEscapedCode names written as \xHH
// (its code-page code); everything else unchanged.
std::string Printable(const Text& text);

// The code-page characters appended in UTF-8; a run of ASCII, the usual case, as it stands.
void AppendUtf8(std::string& out, std::string_view run);

// Whether the code-page character is a control character (C0, DEL, the codes that stand for C1
// controls).
bool IsControlCode(char code);

// Whether Printable escapes the character: a control character, or one that shows as a blank
// or as nothing, the no-break space (\xA0) and the soft hyphen (\xAD).
bool IsEscapedCode(char code);

// \xHH of one code.
std::string Escaped(char code);

// One field from the store (an ID, a name, a date text) made ready to go into a printed line:
// a backslash doubled; tab, line feed and carriage return as \t, \n and \r; a blank at either
// end as \x20, since blanks are part of an ID and an end blank shows as nothing. Printable then
// escapes the rest, so no escape can be mistaken for the characters it stands for.
Text MarkedField(const Text& field);

// Printable(MarkedField(field)).
std::string PrintableField(const Text& field);

} // namespace tallowick::admin
