// The pending settings of rekey and the check value that tells whether its commit happened.
#include "tools/PendingRekey.h"

#include "tools/UserFile.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace tallowick::admin {
namespace {

// Ties a set of stored records to a settings text through a hash, so that a later run can tell
// whether those settings belong to the records it finds. PendingSettingsContent appends the hash
// as the last line, ReadPendingRekey takes it back by the same prefix, and IsCommitted compares it
// with one computed afresh. InterruptedRekey words the outcome for the user, and the functions
// after it turn that into a stop. Records must come in the same order each time, or the values
// differ.
constexpr const char* kCheckLine = "; KeyPhrase set by tallowick-admin rekey; records check value ";

} // namespace

std::string RecordsCheckValue(const std::vector<StoredRecord>& records) {
    // FNV-1a: no secret is involved, only a change of the stored texts must show.
    std::uint64_t hash = 14695981039346656037ULL;
    const auto add = [&](const Text& text, char end) {
        for (const char c : text) {
            // Without the cast, a byte from 0x80 up would sign-extend where char is signed and
            // change the upper bits of the hash too.
            hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        }
        hash = (hash ^ static_cast<unsigned char>(end)) * 1099511628211ULL;
    };
    for (const StoredRecord& record : records) {
        // The end marks keep field borders in the hash: ID "ab" with cipher "c" differs from "a"
        // with "bc".
        add(record.id, '\0');
        add(record.cipher, '\n');
    }
    char hex[17];
    // Padded with zeros to 16 digits, the length ReadPendingRekey insists on; the 17th char is the
    // terminator.
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

std::string PendingSettingsContent(const std::string& settingsContent, const Text& keyPhrase,
                                   const std::string& checkValue) {
    std::istringstream lines(settingsContent);
    std::string kept;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind(kCheckLine, 0) != 0) {
            kept += line + "\n";
        }
    }
    // The loop ends every kept line with a newline, so "a\nb" has become "a\nb\n"; the added one
    // is taken off again.
    if (!settingsContent.empty() && settingsContent.back() != '\n' && !kept.empty()) {
        kept.pop_back();
    }
    return SettingsWithKeyPhrase(kept, keyPhrase) + kCheckLine + checkValue + "\n";
}

std::optional<PendingRekey> ReadPendingRekey(const std::filesystem::path& pendingFile) {
    std::error_code ec;
    if (!std::filesystem::exists(pendingFile, ec)) {
        return std::nullopt;
    }
    auto settings = LoadSettings(pendingFile);
    if (!settings) {
        return std::nullopt;
    }
    std::ifstream in(pendingFile, std::ios::binary);
    std::string line;
    std::string checkValue;
    while (std::getline(in, line)) {
        if (line.rfind(kCheckLine, 0) == 0) {
            checkValue = line.substr(std::string(kCheckLine).size());
        }
    }
    // Written last: a file cut short before it is no pending rekey.
    if (checkValue.size() != 16) {
        return std::nullopt;
    }
    return PendingRekey{settings.value(), checkValue};
}

bool IsCommitted(const PendingRekey& pending, const std::vector<StoredRecord>& records) {
    return pending.checkValue == RecordsCheckValue(records);
}

std::optional<std::string> InterruptedRekey(const std::vector<StoredRecord>& records,
                                            const std::filesystem::path& userFile) {
    const auto pendingFile = PendingSettingsFileBeside(userFile);
    const auto pending = ReadPendingRekey(pendingFile);
    // Records that do not match mean no interrupted commit, so a leftover pending file alone is
    // not reported.
    if (!pending || !IsCommitted(*pending, records)) {
        return std::nullopt;
    }
    return "The records are in the KeyPhrase of " + pendingFile.string() + ", not in that of " +
           SettingsFileBeside(userFile).string() + ": a rekey was interrupted.\n\"tallowick-admin rekey --file " +
           userFile.string() + "\" finishes it.\n";
}

bool RefusedAfterInterruptedRekey(const std::vector<StoredRecord>& records, const std::filesystem::path& userFile) {
    const auto interrupted = InterruptedRekey(records, userFile);
    if (interrupted) {
        std::fprintf(stderr, "%s", interrupted->c_str());
    }
    return interrupted.has_value();
}

std::optional<ExitCode> StopForPendingRekey(AccessModule& module, const std::filesystem::path& userFile) {
    std::error_code unknown;
    // A failed lookup counts as no file, and the command goes on without the extra pass over the
    // records.
    if (!std::filesystem::exists(PendingSettingsFileBeside(userFile), unknown)) {
        return std::nullopt;
    }
    const auto records = ReadAllRecords(module);
    if (!records) {
        return ExitCodeOf(records.error());
    }
    if (RefusedAfterInterruptedRekey(records.value(), userFile)) {
        return kRefused;
    }
    return std::nullopt;
}

} // namespace tallowick::admin
