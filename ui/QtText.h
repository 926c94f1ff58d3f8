// Conversion between the program's Windows-1252 texts and Qt strings.
#pragma once

#include "store/Outcome.h"

#include <QString>

#include <optional>

namespace tallowick {

QString ToQString(const Text& text);
// Nothing when the string holds a character outside the code page.
std::optional<Text> FromQString(const QString& string);
bool IsRepresentable(const QString& string);

} // namespace tallowick
