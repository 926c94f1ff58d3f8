// The module of regional date-time forms: Qt's parser and locale data behind one function,
// loaded by the reader without Qt (records/LocalDateTime.h) on the first text it cannot read
// itself. The module lies beside the program that loads it, as a file of the program's own.
#pragma once

#include "records/LocalDateTime.h"

#include <cstddef>

namespace tallowick {

inline constexpr const char* kDateFormsModuleFile = "tallowick-date-forms.so";
inline constexpr const char* kDateFormsEntry = "tallowick_read_date_forms";

// Reads the text as the full reader does and gives each reading to `add`, earliest first.
using AddDateReading = void (*)(void* context, const LocalDateTime& reading);
using ReadDateForms = void (*)(const char* text, std::size_t size, AddDateReading add, void* context);

// The module's reader, loaded once from the folder of this process's program. A module that
// does not load ends the process with kDateFormsMissing after saying why on standard error:
// the installation is incomplete, and no date may pass for unreadable because of it.
ReadDateForms LoadedDateForms();

// 5, after the exit codes either program gives otherwise (the program ends with 4 at "ACCESS DENIED").
inline constexpr int kDateFormsMissing = 5;

} // namespace tallowick
