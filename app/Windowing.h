// The windowing services the program's procedures call: message box, beep, the program-wide
// pointer, the immediate end, the Tab keystroke and the screen's size. The Qt implementation
// lives in ui/; tests pass a scripted one, the command-line tool a console one.
#pragma once

#include "app/MsgBoxStyle.h"
#include "text/Outcome.h"

namespace tallowick {

// The program's exit status, so that a launcher or a script can tell how it ended: 0 for an
// end the user chose (Exit, the main window closed, Cancel at the login).
enum class EndStatus : int {
    Normal = 0,
    NoDisplay = 1,
    Usage = 2,
    // "Missing or Corrupt Password File", or settings that cannot be used.
    UsersUnusable = 3,
    AccessDenied = 4,
};

struct TwipsSize {
    float width = 0;
    float height = 0;
};

class Windowing {
public:
    virtual ~Windowing() = default;

    // Shows a modal box and returns the button pressed: vbOK, vbYes or vbNo. A Yes/No box
    // closed any other way answers vbNo.
    virtual MsgBoxAnswer MsgBox(const Text& prompt, MsgBoxStyle style, const Text& title) = 0;
    // A bare number is no style: a caller names the one it shows (vbCritical, MsgBoxStyle(42)).
    MsgBoxAnswer MsgBox(const Text& prompt, int style, const Text& title) = delete;
    virtual void Beep() = 0;
    // vbHourglass or vbDefault, for the whole program.
    virtual void SetMousePointer(MousePointer pointer) = 0;
    // Stops the program at once with that status: no further event, no unload handler, no
    // database close. A caller returns right after it, since a test's stand-in does come back.
    virtual void End(EndStatus status) = 0;
    // Queues a Tab keystroke to the active window.
    virtual void SendTab() = 0;
    virtual TwipsSize ScreenSize() const = 0;
};

// The hourglass for as long as a user-record procedure runs, on every path out of it.
class BusyPointer {
public:
    explicit BusyPointer(Windowing& windowing) : windowing_(windowing) { windowing_.SetMousePointer(vbHourglass); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
    ~BusyPointer() { windowing_.SetMousePointer(vbDefault); }

private:
    Windowing& windowing_;
};

} // namespace tallowick
