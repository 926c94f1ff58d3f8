// Starts what the first window waits for on other threads, while the main thread does work
// that needs neither: the font configuration while Qt connects to the window system, then
// Qt's list of fonts and the session bus (which the accessibility bridge asks for when the
// first window is shown, and which may have to be launched) while the windows are built.
#pragma once

#include <thread>
#include <utility>

namespace tallowick {

// Runs one task on its own thread from construction and joins it on destruction.
class BackgroundStart {
public:
    template <typename Task> explicit BackgroundStart(Task task) : thread_(std::move(task)) {}
    ~BackgroundStart() { thread_.join(); }
    BackgroundStart(const BackgroundStart&) = delete;
    BackgroundStart& operator=(const BackgroundStart&) = delete;

private:
    std::thread thread_;
};

// Before the QApplication: reads the system's font configuration and font caches.
BackgroundStart PreloadFontConfiguration();

// After the QApplication, and gone before it: fills Qt's font database and connects to the
// session bus, both of which may be used from any thread.
BackgroundStart PreloadFontList();
BackgroundStart PreloadSessionBus();

} // namespace tallowick
