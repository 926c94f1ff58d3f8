// The new settings that rekey leaves beside the user file until its records are committed,
// with a check value of the records as the commit leaves them: after a crash the check value
// tells whether the commit happened, which deciphering cannot (a phrase that differs from
// another in one character deciphers most records into well-formed texts).
#pragma once

#include "app/AccessModule.h"
#include "app/Settings.h"
#include "tools/ExitCode.h"
#include "tools/RecordCheck.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tallowick::admin {

// A digest of every record's ID and Password in the store's order, in hexadecimal.
std::string RecordsCheckValue(const std::vector<StoredRecord>& records);

// The settings content with the new phrase and the line that carries the check value, in
// place of any such line an earlier rekey left.
std::string PendingSettingsContent(const std::string& settingsContent, const Text& keyPhrase,
                                   const std::string& checkValue);

struct PendingRekey {
    Settings settings;
    std::string checkValue;
};

// The pending settings beside the user file; nothing when there are none or they cannot be read.
std::optional<PendingRekey> ReadPendingRekey(const std::filesystem::path& pendingFile);

// True when the records are those the pending rekey committed.
bool IsCommitted(const PendingRekey& pending, const std::vector<StoredRecord>& records);

// When the records are those a rekey committed before it could rename its settings into
// place: which phrase they are in and how to finish, in UTF-8 lines.
std::optional<std::string> InterruptedRekey(const std::vector<StoredRecord>& records,
                                            const std::filesystem::path& userFile);

// For the commands that show records: true, after InterruptedRekey's lines on standard error,
// when the records must not be read under the current phrase.
bool RefusedAfterInterruptedRekey(const std::vector<StoredRecord>& records, const std::filesystem::path& userFile);

// For list and show: only the pending settings of a rekey can leave the records in another
// phrase, so only then is every record read first; the exit code when the command must stop
// (the records cannot be read, or they are an interrupted rekey's), nothing when it goes on.
std::optional<ExitCode> StopForPendingRekey(AccessModule& module, const std::filesystem::path& userFile);

} // namespace tallowick::admin
