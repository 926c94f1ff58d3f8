// The users of a legacy Jet user file: table Passwords read through libmdb, or the CSV that
// "mdb-export LEGACY Passwords" writes. Texts come out as UTF-8, NULL as the empty text.
#pragma once

#include "text/Outcome.h"

#include <filesystem>
#include <istream>
#include <string>
#include <vector>

namespace tallowick::admin {

struct LegacyRow {
    std::string id;
    std::string name;
    std::string password;
};

struct LegacyTable {
    std::string format; // "Jet 3", "Jet 4", ... or "CSV"
    std::vector<LegacyRow> rows;
};

Outcome<LegacyTable> ReadLegacyMdb(const std::filesystem::path& file);

// The first line names the columns; fields are separated by commas and may be quoted with
// double quotes, a quote inside doubled.
Outcome<LegacyTable> ReadLegacyCsv(std::istream& in);

} // namespace tallowick::admin
