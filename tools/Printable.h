// Texts from the store shown on a terminal: control characters become visible escapes, so an
// ID or a name holding ESC cannot move the cursor, recolour or retitle the terminal.
#pragma once

#include "text/Outcome.h"

#include <string>

namespace tallowick::admin {

// The code-page text as UTF-8 with C0 controls, DEL and the codes that stand for C1 controls
// written as \xHH (their code-page code); everything else unchanged.
std::string Printable(const Text& text);

// Whether the code-page character is one that Printable escapes.
bool IsControlCode(char code);

// \xHH of one code.
std::string Escaped(char code);

} // namespace tallowick::admin
