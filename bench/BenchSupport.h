// What the benchmark programs share: a windowing layer that shows nothing, a module opened on
// a user file as the program's start does, and the IDs a generated file holds.
#pragma once

#include "app/AccessModule.h"
#include "store/RecordSet.h"
#include "store/SqliteStore.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tallowick::bench {

// The ID of the one administrator (level 5) every generated file holds.
inline constexpr const char* kAdminID = "BENCHADMIN";

// Answers every box with OK and counts them, so a benchmark can tell that no error box hid
// behind a figure.
class QuietWindowing : public Windowing {
public:
    MsgBoxAnswer MsgBox(const Text&, MsgBoxStyle style, const Text&) override {
        ++boxes;
        return style.buttons() == vbYesNo.number() ? vbNo : vbOK;
    }
    void Beep() override { ++beeps; }
    void SetMousePointer(MousePointer) override {}
    void End(EndStatus) override { ended = true; }
    void SendTab() override {}
    TwipsSize ScreenSize() const override { return {15360, 11520}; }

    int boxes = 0;
    int beeps = 0;
    bool ended = false;
};

// An AccessModule on the given file, opened as Main opens the program's own: the database,
// then the record set over Passwords. Throws when either fails.
struct OpenedModule {
    explicit OpenedModule(const std::filesystem::path& userFile);

    QuietWindowing windowing;
    AccessModule module;
};

// Sets the current-user state as a login of that ID does; throws when ReadUser fails.
void LogIn(OpenedModule& opened, const Text& id);

// Every UserID of the file, in the store's order.
std::vector<Text> ReadAllIDs(const std::filesystem::path& userFile);

// Lookups cycle through this many IDs drawn at random from a file: a power of two, so a loop
// picks the next one with a mask.
inline constexpr size_t kSampleSize = 1024;
std::vector<Text> SampleIDs(const std::filesystem::path& userFile);

// "users-<count>.mdb" in the folder of generated files.
std::filesystem::path UserFileFor(const std::filesystem::path& folder, long count);

// The numbers of a comma-separated list such as "10,100000".
std::vector<long> Sizes(const std::string& list);

// The value of "--name=value" among the arguments, or the fallback.
std::string Argument(int argc, char** argv, const std::string& name, const std::string& fallback);

} // namespace tallowick::bench
