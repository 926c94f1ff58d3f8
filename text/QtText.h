// Conversion between the program's Windows-1252 texts and Qt strings.
#pragma once

#include "text/Outcome.h"

#include <QString>

#include <optional>
#include <string_view>

namespace tallowick {

QString ToQString(std::string_view text);
// Nothing when the string holds a character outside the code page.
std::optional<Text> FromQString(const QString& string);
bool IsRepresentable(const QString& string);

} // namespace tallowick
