// The password the program logs in to the server with, read from a file of the office's that
// only the keeper's group and administrators read: libpq's own passfile refuses any file with
// a group bit, so the program reads it and hands it to libpq itself.
#pragma once

#include "text/Outcome.h"

#include <filesystem>
#include <string>

namespace tallowick {

// The legacy runtime's "Path/File access error", as for the settings file.
inline constexpr long kServerPasswordFileError = 75;
// A password and its line end fit many times over; anything larger is not such a file.
inline constexpr std::size_t kServerPasswordFileMaxBytes = 4096;

// The file's first line, without its line end (LF, CR LF or CR), into password. Refused with an
// error that names the file, and never holds any of its content: a file that cannot be opened,
// is not a regular file once its links are followed, grants any right to every user (o+rwx),
// is larger than kServerPasswordFileMaxBytes, holds a NUL, or has an empty first line. The
// caller wipes password (text/SecretMemory.h) once it has passed it on; on a failure it is empty.
Status ReadServerPassword(const std::filesystem::path& file, std::string& password);

// Whether the file would give a password, read and wiped at once; for check.
Status CheckServerPasswordFile(const std::filesystem::path& file);

} // namespace tallowick
