// Main: opens the user file, then shows the main window and the login dialog over it, or
// reports a missing or unusable user file and ends the program.
#pragma once

#include "app/AccessModule.h"

namespace tallowick {

// The two windows Main shows; the Qt program passes its real forms.
class StartWindows {
public:
    virtual ~StartWindows() = default;
    virtual void ShowMainForm() = 0;      // without waiting
    virtual void ShowLoginDialog() = 0;   // modally
};

inline constexpr const char* kMissingFileTitle = "Missing or Corrupt Password File";

void Main(AccessModule& module, StartWindows& windows);

// The box of a settings file that cannot be used, before Main runs; then the end.
void ReportUnusableSettings(Windowing& windowing, const Error& error);

} // namespace tallowick
