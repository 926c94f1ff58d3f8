// Reading the legacy table. libmdb does the Jet format; this file only binds the three columns.
#include "tools/LegacySource.h"

#include <mdbtools.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string_view>
#include <unistd.h>

namespace tallowick::admin {
namespace {

constexpr long kLegacyError = 3044; // the legacy engine's "not a valid path" family
constexpr std::array<const char*, 3> kColumns = {"UserID", "UserName", "Password"};

Error LegacyError(std::string description) {
    return Error{kLegacyError, std::move(description)};
}

struct MdbCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};

std::string FormatName(guint32 version) {
    switch (version) {
    case MDB_VER_JET3:
        return "Jet 3";
    case MDB_VER_JET4:
        return "Jet 4";
    default:
        return "Access 2007 or later";
    }
}

// One CSV record, which may span lines inside quotes; nothing at the end of the input.
std::optional<std::vector<std::string>> CsvRecord(std::istream& in, bool& badQuote) {
    std::vector<std::string> fields;
    std::string field;
    bool quoted = false;
    bool any = false;
    char c;
    while (in.get(c)) {
        any = true;
        if (quoted) {
            if (c != '"') {
                field += c;
            } else if (in.peek() == '"') {
                in.get(c);
                field += '"';
            } else {
                quoted = false;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            break;
        } else if (c != '\r') {
            field += c;
        }
    }
    if (!any) {
        return std::nullopt;
    }
    badQuote = quoted;
    fields.push_back(std::move(field));
    return fields;
}

// libmdb tells of a page it could not read whole only on standard error, and then goes on as
// if the table ended there. While it reads, its standard error goes to a file of its own, which
// is handed on afterwards and searched for that warning.
class LibraryWarnings {
public:
    LibraryWarnings() {
        std::fflush(stderr);
        captured_ = std::tmpfile();
        saved_ = captured_ != nullptr ? ::dup(STDERR_FILENO) : -1;
        if (saved_ >= 0) {
            ::dup2(::fileno(captured_), STDERR_FILENO);
        }
    }
    LibraryWarnings(const LibraryWarnings&) = delete;
    LibraryWarnings& operator=(const LibraryWarnings&) = delete;
    ~LibraryWarnings() { Stop(); }

    // Ends the capture, passes what libmdb wrote on to standard error and gives it.
    std::string Stop() {
        std::string text;
        if (saved_ < 0) {
            return text;
        }
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        saved_ = -1;
        std::rewind(captured_);
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, captured_)) > 0;) {
            text.append(buffer, n);
        }
        std::fclose(captured_);
        captured_ = nullptr;
        std::fputs(text.c_str(), stderr);
        return text;
    }

private:
    std::FILE* captured_ = nullptr;
    int saved_ = -1;
};

bool TellsOfAShortPage(const std::string& warnings) {
    return warnings.find("full page") != std::string::npos || warnings.find("beyond EOF") != std::string::npos;
}

} // namespace

Outcome<LegacyTable> ReadLegacyMdb(const std::filesystem::path& file) {
    // libmdb converts texts with iconv: to UTF-8 from Jet 4's Unicode, and from the code page
    // for Jet 3, which holds no charset of its own.
    setenv("MDB_ICONV", "UTF-8", 1);
    setenv("MDB_JET3_CHARSET", "CP1252", 0);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        return LegacyError(file.string() + " does not exist");
    }
    LibraryWarnings warnings;
    const auto truncated = [&](const std::string& what) {
        return LegacyError(file.string() + " is damaged or cut short (" + what +
                           "); nothing was imported. Import an undamaged copy, or its \"mdb-export\" CSV after "
                           "checking that every user is in it");
    };
    std::unique_ptr<MdbHandle, MdbCloser> mdb(mdb_open(file.c_str(), MDB_NOFLAGS));
    if (!mdb) {
        return LegacyError(file.string() + " cannot be read as a Jet database");
    }
    if (!mdb_read_catalog(mdb.get(), MDB_TABLE)) {
        return LegacyError(file.string() + ": the table catalogue cannot be read");
    }
    char tableName[] = "Passwords";
    std::unique_ptr<MdbTableDef, TableFreer> table(mdb_read_table_by_name(mdb.get(), tableName, MDB_TABLE));
    if (!table) {
        return LegacyError(file.string() + " has no table Passwords");
    }
    mdb_read_columns(table.get());
    mdb_rewind_table(table.get());

    const std::size_t size = mdb->bind_size;
    std::array<std::vector<char>, 3> buffers;
    std::array<int, 3> lengths{};
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        buffers[i].assign(size + 1, '\0');
        std::string column = kColumns[i];
        if (mdb_bind_column_by_name(table.get(), column.data(), buffers[i].data(), &lengths[i]) < 0) {
            return LegacyError(file.string() + ": table Passwords has no column " + column);
        }
    }
    LegacyTable legacy{FormatName(mdb->f->jet_version), {}};
    while (mdb_fetch_row(table.get())) {
        std::array<std::string, 3> values;
        for (std::size_t i = 0; i < kColumns.size(); ++i) {
            // A NULL field leaves the length at 0.
            const std::size_t length = lengths[i] < 0 ? 0 : std::min<std::size_t>(lengths[i], size);
            values[i].assign(buffers[i].data(), length);
            std::fill(buffers[i].begin(), buffers[i].end(), '\0');
            lengths[i] = 0;
        }
        legacy.rows.push_back({values[0], values[1], values[2]});
    }
    const std::size_t catalogued = table->num_rows;
    const auto pageSize = static_cast<std::uintmax_t>(mdb->fmt->pg_size);
    const std::uintmax_t fileSize = std::filesystem::file_size(file, ec);
    if (TellsOfAShortPage(warnings.Stop())) {
        return truncated("a page could not be read whole");
    }
    // A Jet file is whole pages; a copy cut short anywhere else lacks the end of one.
    if (!ec && pageSize > 0 && fileSize % pageSize != 0) {
        return truncated("it ends inside a page");
    }
    if (legacy.rows.size() != catalogued) {
        return truncated(std::to_string(legacy.rows.size()) + " rows read where table Passwords holds " +
                         std::to_string(catalogued));
    }
    return legacy;
}

Outcome<LegacyTable> ReadLegacyCsv(std::istream& in) {
    // Windows tools start a UTF-8 CSV with a byte-order mark, which is not part of "UserID".
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    std::size_t matched = 0;
    while (matched < kByteOrderMark.size() && in.peek() == static_cast<unsigned char>(kByteOrderMark[matched])) {
        in.get();
        ++matched;
    }
    if (matched != 0 && matched != kByteOrderMark.size()) {
        return LegacyError("the CSV begins with a broken byte-order mark");
    }
    bool badQuote = false;
    const auto header = CsvRecord(in, badQuote);
    if (!header) {
        return LegacyError("the CSV is empty; expected the output of \"mdb-export LEGACY Passwords\"");
    }
    std::array<std::size_t, 3> at{};
    for (std::size_t i = 0; i < kColumns.size(); ++i) {
        const auto found = std::find(header->begin(), header->end(), kColumns[i]);
        if (found == header->end()) {
            return LegacyError(std::string("the CSV has no column ") + kColumns[i] +
                               "; expected the output of \"mdb-export LEGACY Passwords\"");
        }
        at[i] = static_cast<std::size_t>(found - header->begin());
    }
    LegacyTable legacy{"CSV", {}};
    while (auto fields = CsvRecord(in, badQuote)) {
        if (badQuote) {
            return LegacyError("the CSV ends inside a quoted field (record " + std::to_string(legacy.rows.size() + 1) +
                               ")");
        }
        if (fields->size() == 1 && fields->front().empty()) {
            continue;
        }
        if (fields->size() != header->size()) {
            return LegacyError("record " + std::to_string(legacy.rows.size() + 1) + " of the CSV has " +
                               std::to_string(fields->size()) + " fields where the header names " +
                               std::to_string(header->size()));
        }
        legacy.rows.push_back({(*fields)[at[0]], (*fields)[at[1]], (*fields)[at[2]]});
    }
    return legacy;
}

} // namespace tallowick::admin
